/*
 * Checks how paired boards are kept on disk. HubPairings turns its list of devices into a JSON
 * array and back, and the cases look at both sides: they act on a store, then read the file's raw
 * bytes or load it into a second store, or they write the file by hand and see what load() makes
 * of it. The helpers device() and record() give the same board in its in-memory and its on-disk
 * form, both drawn from three certificates made once before the first case. The pairing directory
 * is removed before each case, so a store starts empty.
 */
#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"
#include "hubpeer.h"
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

class TestHubPairings : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    QTemporaryDir mCerts;
    // PEM certificates of boards 0 to 2; the index is the board number that device() and record()
    // take.
    QList<QByteArray> mPems;

    // In memory the certificate ends in a NUL byte, which the file does not have. The secret is 32
    // equal bytes picked by board number: board 1 gets 32 times 'b'.
    HubPairedDevice device(int board, const QString &name, bool isFriend = false) const
    {
        HubPairedDevice d;
        d.name = name;
        d.cert = mPems.at(board) + '\0';
        d.secret = QByteArray(32, char('a' + board));
        d.relayHost = QStringLiteral("127.0.0.1");
        d.relayPort = 4001;
        d.isFriend = isFriend;
        return d;
    }
    static QByteArray fileBytes()
    {
        QFile file(HubPairings::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A failed QVERIFY in here marks the test as failed but returns from this helper alone, so the
    // calling case runs on. The directory has to be made again because init() has removed it.
    static void writeFile(const QByteArray &bytes)
    {
        QDir().mkpath(HubIdentity::directory());
        QFile file(HubPairings::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QJsonArray fileArray() { return QJsonDocument::fromJson(fileBytes()).array(); }
    // The secret is stored as text, 64 hex digits for 32 bytes. There is no "friend" key, which is
    // how a record of the owner's own is written.
    QJsonObject record(int board, const QString &name) const
    {
        return QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("cert"), QString::fromLatin1(mPems.at(board))},
            {QStringLiteral("secret"), QString::fromLatin1(QByteArray(32, char('a' + board)).toHex())},
            {QStringLiteral("relay_host"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("relay_port"), 4001}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_hubpairings"));
        for (int i = 0; i < 3; ++i) {
            mPems.append(HubPeer::makeCert(mCerts.filePath(QStringLiteral("b%1.pem").arg(i)),
                                           mCerts.filePath(QStringLiteral("b%1.key").arg(i))));
            // Later comparisons count on this final newline: one case chops it off and expects
            // load() to put it back.
            QVERIFY(mPems.last().endsWith('\n'));
        }
    }
    void init() { QDir(HubIdentity::directory()).removeRecursively(); }

    void firstAddCreatesTheFileOwnerOnly()
    {
        HubPairings store;
        QVERIFY(store.load());
        QVERIFY(store.devices().isEmpty());
        QVERIFY(store.addOrReplace(device(0, QStringLiteral("Board"), true)));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(HubPairings::filePath()).constData(), &st), 0);
        // The mask keeps the nine permission bits. The file holds secrets, so nobody but the owner
        // may read it.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const QByteArray bytes = fileBytes();
        QVERIFY(!bytes.contains('\0'));
        // The newline inside the PEM text appears in the file as a backslash and an n, since JSON
        // strings cannot hold a raw line break.
        QVERIFY(bytes.contains("\n        \"cert\": \"-----BEGIN CERTIFICATE-----\\n"));
        // QJsonObject returns its keys sorted, so this list is alphabetical. "friend" is among
        // them because the device was added as a friend's.
        QCOMPARE(fileArray().at(0).toObject().keys(),
                 QStringList({"cert", "friend", "name", "relay_host", "relay_port", "secret"}));

        HubPairings reread;
        QVERIFY(reread.load());
        QCOMPARE(reread.devices().size(), 1);
        QVERIFY(reread.devices().at(0).isFriend);
        QCOMPARE(reread.devices().at(0).cert, mPems.at(0) + '\0');
        QCOMPARE(reread.find(HubPairing::certFingerprint(mPems.at(0))).name, QStringLiteral("Board"));
        QVERIFY(!reread.find(HubPairing::certFingerprint(mPems.at(1))).isValid());
        // Looking up an unknown fingerprint gives a default record, not an error; it is not valid,
        // and its port is the default 65103.
        QCOMPARE(reread.find(QByteArray(32, 'x')).relayPort, 65103);
    }

    void unreadableFileIsLeftAlone_data()
    {
        // The first row is sound JSON but an object where an array is expected; the second breaks
        // off in the middle.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("object") << QByteArray("{\"name\": \"Board\"}");
        QTest::newRow("broken") << QByteArray("[{\"name\": ");
    }

    void unreadableFileIsLeftAlone()
    {
        QFETCH(QByteArray, content);
        writeFile(content);
        HubPairings store;
        QVERIFY(!store.load());
        QVERIFY(store.devices().isEmpty());
        // A failed load() must not write, or the user's records would be lost.
        QCOMPARE(fileBytes(), content);
    }

    void recordsThatDoNotServeAreSkipped()
    {
        QJsonObject shortSecret = record(0, QStringLiteral("Short"));
        // 62 hex digits decode to 31 bytes, one short of the 32 needed.
        shortSecret.insert(QStringLiteral("secret"), QString(62, u'a'));
        QJsonObject badCert = record(1, QStringLiteral("Bad"));
        badCert.insert(QStringLiteral("cert"), QStringLiteral("-----BEGIN CERTIFICATE-----\nxx\n"));
        QJsonObject noPort = record(2, QStringLiteral("NoPort"));
        noPort.remove(QStringLiteral("relay_port"));
        noPort.insert(QStringLiteral("cert"),
                      QString::fromLatin1(mPems.at(2).chopped(1))); // no final newline
        // The bare 42 is no object, so it is handled as a record with no fields; that is why the
        // third warning has an empty name and a secret of 0 bytes.
        writeFile(QJsonDocument(QJsonArray{shortSecret, badCert, noPort, 42}).toJson());

        HubPairings store;
        // QTest fails the case if an announced message does not arrive, so these calls check the
        // warnings as well as hide them.
        QTest::ignoreMessage(
            QtWarningMsg,
            "hub pairings: skipping the record for Short: certificate parses, secret is 31 bytes of 32");
        QTest::ignoreMessage(QtWarningMsg, "hub pairings: skipping the record for Bad: certificate does not "
                                           "parse, secret is 32 bytes of 32");
        QTest::ignoreMessage(
            QtWarningMsg,
            "hub pairings: skipping the record for : certificate does not parse, secret is 0 bytes of 32");
        QVERIFY(store.load());
        QCOMPARE(store.devices().size(), 1);
        QCOMPARE(store.devices().at(0).relayPort, 65103);
        QCOMPARE(store.devices().at(0).cert, mPems.at(2) + '\0');

        // Saving writes back what was loaded, so the three skipped records are gone from the file.
        QVERIFY(store.save());
        QCOMPARE(fileArray().size(), 1);
        QCOMPARE(fileArray().at(0).toObject().value(u"cert").toString().toLatin1(), mPems.at(2));
    }

    void portAsTextIsTheDefault()
    {
        QJsonObject textPort = record(0, QStringLiteral("Board"));
        textPort.insert(QStringLiteral("relay_port"), QStringLiteral("4001"));
        writeFile(QJsonDocument(QJsonArray{textPort}).toJson());
        HubPairings store;
        QVERIFY(store.load());
        QCOMPARE(store.devices().at(0).relayPort, 65103);
    }

    void sameBoardIsUpdatedInPlace()
    {
        HubPairings store;
        QVERIFY(store.load());
        QVERIFY(store.addOrReplace(device(0, QStringLiteral("First"), true)));
        QVERIFY(store.addOrReplace(device(1, QStringLiteral("Second"))));
        // The friend record paired as the owner's own: a whole new record,
        // in its old place.
        QVERIFY(store.addOrReplace(device(0, QStringLiteral("Renamed"))));
        QCOMPARE(store.devices().size(), 2);
        QCOMPARE(store.devices().at(0).name, QStringLiteral("Renamed"));
        QVERIFY(!store.devices().at(0).isFriend);
        QVERIFY(!fileArray().at(0).toObject().contains(u"friend"));
    }

    void differentBoardsUnderOneNameAreKept()
    {
        HubPairings store;
        QVERIFY(store.load());
        QVERIFY(store.addOrReplace(device(0, QStringLiteral("Board"))));
        QVERIFY(store.addOrReplace(device(1, QStringLiteral("Board"))));
        QVERIFY(store.addOrReplace(device(2, QStringLiteral("Board"))));
        QStringList names;
        for (const HubPairedDevice &d : store.devices())
            names << d.name;
        // Boards are told apart by certificate, not by name, so a clash of names is settled with a
        // number.
        QCOMPARE(names, QStringList({"Board", "Board (2)", "Board (3)"}));
        HubPairings reread;
        QVERIFY(reread.load());
        QCOMPARE(reread.devices().size(), 3);
    }

    void removeUnknownWritesNothing()
    {
        HubPairings store;
        QVERIFY(store.load());
        QVERIFY(store.addOrReplace(device(0, QStringLiteral("Board"))));
        QFile::setPermissions(HubPairings::filePath(), QFileDevice::ReadOwner);
        // An unchanged modification time shows that removing an unknown fingerprint did not
        // rewrite the file.
        const QDateTime before = QFileInfo(HubPairings::filePath()).lastModified();
        QVERIFY(!store.remove(HubPairing::certFingerprint(mPems.at(1))));
        QCOMPARE(QFileInfo(HubPairings::filePath()).lastModified(), before);
        QFile::setPermissions(HubPairings::filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(store.remove(HubPairing::certFingerprint(mPems.at(0))));
        QCOMPARE(fileArray().size(), 0);
    }

    void invalidDeviceIsRefused()
    {
        HubPairings store;
        HubPairedDevice bad = device(0, QStringLiteral("Board"));
        // 31 bytes are left. The store refuses the device before it touches the disk, so no file
        // appears.
        bad.secret.chop(1);
        QVERIFY(!store.addOrReplace(bad));
        QVERIFY(!QFile::exists(HubPairings::filePath()));
    }
};

QTEST_GUILESS_MAIN(TestHubPairings)
#include "tst_hubpairings.moc"
