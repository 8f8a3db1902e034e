#include "hub/hubidentity.h"
#include "hub/hubpairing.h"
#include "hubpeer.h"
#include "testhome.h"
#include <QSslCertificate>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

#include <sys/stat.h>

class TestHubIdentity : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

    static QString path(const QString &name) { return HubIdentity::directory() + u'/' + name; }
    static QByteArray read(const QString &name)
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString &name, const QByteArray &data)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }

    static int mode(const QString &file)
    {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_hubidentity")); }
    void init() { QDir(HubIdentity::directory()).removeRecursively(); }

    void firstLoadMakesAndStoresAPair()
    {
        HubIdentity identity;
        QVERIFY(identity.certPem().isEmpty());
        QVERIFY(identity.load());
        QVERIFY(identity.certPem().endsWith('\0') && identity.keyPem().endsWith('\0'));
        QVERIFY(!read(QStringLiteral("tool_cert.pem")).contains('\0'));
        QVERIFY(!read(QStringLiteral("tool_key.pem")).contains('\0'));
        QCOMPARE(read(QStringLiteral("tool_key.pem")) + '\0', identity.keyPem());
        QCOMPARE(mode(path(QStringLiteral("tool_key.pem"))), 0600);
        QCOMPARE(mode(HubIdentity::directory()), 0700);

        // An independent reader takes the certificate and finds the same
        // fingerprint.
        const QJsonObject described = HubPeer::describe(path(QStringLiteral("tool_cert.pem")));
        QCOMPARE(identity.fingerprintText(), described.value(u"fingerprintText").toString());
        const QSslCertificate cert(identity.certPem().chopped(1));
        QCOMPARE(cert.version(), QByteArray("3"));
        QVERIFY(cert.isSelfSigned());
        QCOMPARE(cert.effectiveDate().date().year(), 1970);
        QCOMPARE(cert.expiryDate().date().year(), 2099);
        QVERIFY((QByteArray::fromHex(cert.serialNumber().replace(':', "")).at(0) & 0x81) == 0x01);

        HubIdentity again;
        QVERIFY(again.load());
        QCOMPARE(again.fingerprintText(), identity.fingerprintText());
        QCOMPARE(again.keyPem(), identity.keyPem());
    }

    void unusableFilesGiveANewPair_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("key missing") << "no key";
        QTest::newRow("certificate garbage") << "garbage cert";
        QTest::newRow("key garbage") << "garbage key";
        QTest::newRow("another identity's key") << "other key";
    }

    void unusableFilesGiveANewPair()
    {
        QFETCH(QString, damage);
        HubIdentity first;
        QVERIFY(first.load());
        const QString old = first.fingerprintText();
        QByteArray otherKey;
        if (damage == u"other key") {
            HubIdentity other;
            QVERIFY(other.regenerate());
            otherKey = other.keyPem().chopped(1);
            write(QStringLiteral("tool_cert.pem"), first.certPem().chopped(1));
        }
        if (damage == u"no key")
            QVERIFY(QFile::remove(path(QStringLiteral("tool_key.pem"))));
        else if (damage == u"garbage cert")
            write(QStringLiteral("tool_cert.pem"), "-----BEGIN CERTIFICATE-----\ngarbage\n");
        else if (damage == u"garbage key")
            write(QStringLiteral("tool_key.pem"), "-----BEGIN EC PRIVATE KEY-----\ngarbage\n");
        else
            write(QStringLiteral("tool_key.pem"), otherKey);

        HubIdentity next;
        QVERIFY(next.load());
        QVERIFY(next.fingerprintText() != old);
        HubIdentity reread;
        QVERIFY(reread.readFiles());
        QCOMPARE(reread.fingerprintText(), next.fingerprintText());
    }

    // A replacement is cut short by a kill: the files a kill leaves between
    // the steps of writeFiles(). The next start holds one of the two
    // identities whole, never a third.
    void replacementCutShortKeepsOneWholeIdentity_data()
    {
        QTest::addColumn<QStringList>("oldFiles"); // files still holding the old pair
        QTest::addColumn<QStringList>("newFiles"); // files holding the new pair
        QTest::addColumn<bool>("becomesNew");
        const QString key = QStringLiteral("tool_key.pem");
        const QString cert = QStringLiteral("tool_cert.pem");
        const QString nextKey = QStringLiteral("tool_key.pem.next");
        const QString nextCert = QStringLiteral("tool_cert.pem.next");
        QTest::newRow("new key written") << QStringList{key, cert} << QStringList{nextKey} << false;
        QTest::newRow("both written") << QStringList{key, cert} << QStringList{nextKey, nextCert} << false;
        QTest::newRow("key renamed") << QStringList{cert} << QStringList{key, nextCert} << true;
        QTest::newRow("first pair, both written") << QStringList{} << QStringList{nextKey, nextCert} << true;
    }

    void replacementCutShortKeepsOneWholeIdentity()
    {
        QFETCH(QStringList, oldFiles);
        QFETCH(QStringList, newFiles);
        QFETCH(bool, becomesNew);
        HubIdentity older;
        QVERIFY(older.load());
        HubIdentity newer;
        QVERIFY(newer.regenerate());
        QVERIFY(QDir(HubIdentity::directory()).removeRecursively());
        QVERIFY(QDir().mkpath(HubIdentity::directory()));
        const auto place = [](const QStringList &files, const HubIdentity &identity) {
            for (const QString &name : files) {
                const bool isKey = name.startsWith(u"tool_key");
                write(name, (isKey ? identity.keyPem() : identity.certPem()).chopped(1));
                if (isKey)
                    QFile::setPermissions(path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        };
        place(oldFiles, older);
        place(newFiles, newer);

        HubIdentity next;
        QVERIFY(next.load());
        QCOMPARE(next.fingerprintText(), (becomesNew ? newer : older).fingerprintText());
        QCOMPARE(next.keyPem(), (becomesNew ? newer : older).keyPem());
        // The stored pair is whole again, and nothing waits any more.
        QCOMPARE(QDir(HubIdentity::directory()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("tool_cert.pem"), QStringLiteral("tool_key.pem")}));
        HubIdentity reread;
        QVERIFY(reread.readFiles());
        QCOMPARE(reread.fingerprintText(), next.fingerprintText());
    }

    // Regenerating replaces both files and leaves no waiting file behind.
    void regenerateReplacesThePair()
    {
        HubIdentity first;
        QVERIFY(first.load());
        QVERIFY(first.regenerate());
        QCOMPARE(QDir(HubIdentity::directory()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("tool_cert.pem"), QStringLiteral("tool_key.pem")}));
        QCOMPARE(mode(path(QStringLiteral("tool_key.pem"))), 0600);
        HubIdentity reread;
        QVERIFY(reread.load());
        QCOMPARE(reread.fingerprintText(), first.fingerprintText());
        QCOMPARE(reread.keyPem(), first.keyPem());
    }

    void unwritableFolderFails()
    {
        QDir().mkpath(QFileInfo(HubIdentity::directory()).absolutePath());
        QFile blocker(HubIdentity::directory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HubIdentity identity;
        QVERIFY(!identity.load());
        QVERIFY(identity.certPem().isEmpty() && identity.keyPem().isEmpty());
        QVERIFY(QFile::remove(HubIdentity::directory()));
    }

    void commonNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks and apostrophe") << "Ann's  laptop"
                                               << "Ann-s--laptop";
        QTest::newRow("empty") << ""
                               << "ruxo-tool";
        QTest::newRow("60 characters") << QString(60, u'a') << QString(48, u'a');
        QTest::newRow("kept") << "my_pc.local-1"
                              << "my_pc.local-1";
    }

    void commonNames()
    {
        QFETCH(QString, host);
        QFETCH(QString, name);
        QCOMPARE(HubIdentity::commonNameFor(host), name);
    }
};

QTEST_GUILESS_MAIN(TestHubIdentity)
#include "tst_hubidentity.moc"
