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
