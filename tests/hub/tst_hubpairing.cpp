/*
 * Checks the pairing texts and key derivation of HubPairing against fixed vectors, against HubPeer
 * as a second encoder, and by encoding and parsing back. initTestCase() creates one certificate in
 * a temporary directory, and the later tests share its path and PEM text. invite() combines that
 * PEM with a fixed secret and relay address, so the invite tests start from the same valid record
 * and change one thing at a time. Two tests are data driven: their _data() functions supply the
 * rows that the matching test fetches by column name.
 */
#include "hub/hubpairing.h"
#include "hubpeer.h"
#include <QSslCertificate>

#include <QTemporaryDir>
#include <QTest>

class TestHubPairing : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    // Set by initTestCase(), which Qt Test runs before the test functions. The file must stay on
    // disk afterwards because HubPeer is given this path again, so mDir has to live as long as the
    // object.
    QString mCertPath;
    QByteArray mPem;

    // Fixed 32 bytes, 00 to 1f. The expected hex strings in rendezvous() were computed from
    // exactly this value, so changing it invalidates them.
    static QByteArray secret()
    {
        return QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    }

    // Needs mPem, so it gives a usable invite only after initTestCase() has run. The default
    // values are repeated as arguments in textsEqualAnIndependentEncoder() and must be changed in
    // both places.
    HubInvite invite(const QString &name = QStringLiteral("Board")) const
    {
        HubInvite i;
        i.name = name;
        i.cert = mPem;
        i.secret = secret();
        i.relayHost = QStringLiteral("relay.example.org");
        i.relayPort = 4001;
        return i;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mCertPath = mDir.filePath(QStringLiteral("board.pem"));
        mPem = HubPeer::makeCert(mCertPath, mDir.filePath(QStringLiteral("board.key")));
        QVERIFY(mPem.startsWith("-----BEGIN CERTIFICATE-----"));
    }

    void hkdf()
    {
        // RFC 5869, test case 3.
        QCOMPARE(HubPairing::hkdfSha256(QByteArray(22, 0x0b), {}, 42).toHex(),
                 QByteArray(
                     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
        // HKDF can give at most 255 hash blocks, which for SHA-256 is 255 * 32 = 8160 bytes. A
        // length of 0 or 8161 must give an empty result, while 8160 itself still works.
        QVERIFY(HubPairing::hkdfSha256("k", "i", 0).isEmpty());
        QVERIFY(HubPairing::hkdfSha256("k", "i", 8161).isEmpty());
        QCOMPARE(HubPairing::hkdfSha256("k", "i", 8160).size(), 8160);
    }

    void rendezvous()
    {
        const QByteArray token = HubPairing::rendezvousToken(secret());
        const QByteArray side = HubPairing::rendezvousSide(secret());
        QCOMPARE(token.toHex(),
                 QByteArray("9277764093bef6ad2f2308d873545ea46819167e99177955bd7aa75e7ea5982e"));
        QCOMPARE(side.toHex(), QByteArray("5395d314fb0830ef"));
        const QByteArray line = HubPairing::relayHandshake(token, side);
        // 13 characters of "please relay ", 64 hex digits of token, 10 of " for side ", 16 hex
        // digits of side and the newline make 104.
        QCOMPARE(line.size(), 104);
        QCOMPARE(line, "please relay " + token.toHex() + " for side " + side.toHex() + "\n");
        // The secret must be exactly 32 bytes: 31 and 33 both give an empty result instead of a
        // value derived from the wrong input.
        QVERIFY(HubPairing::rendezvousToken(secret().left(31)).isEmpty());
        QVERIFY(HubPairing::rendezvousSide(secret() + 'x').isEmpty());
    }

    void textsEqualAnIndependentEncoder()
    {
        const QJsonObject expected = HubPeer::describe(mCertPath);
        const QByteArray fingerprint = HubPairing::certFingerprint(mPem);
        QCOMPARE(fingerprint.size(), 32);
        QCOMPARE(HubPairing::fingerprintText(fingerprint), expected.value(u"fingerprintText").toString());
        // 32 bytes as two hex digits each, with 31 colons between them: 64 + 31 = 95.
        QCOMPARE(HubPairing::fingerprintText(fingerprint).size(), 95);
        QCOMPARE(HubPairing::checkCode(fingerprint), expected.value(u"checkCode").toString());
        QCOMPARE(HubPairing::friendIdText(mPem), expected.value(u"friendId").toString());
        // A PEM buffer may carry a trailing NUL, as the one from parseInvite() does. It must not
        // change the friend ID or the fingerprint.
        QCOMPARE(HubPairing::friendIdText(mPem + '\0'), HubPairing::friendIdText(mPem));
        QCOMPARE(HubPairing::certFingerprint(mPem + '\0'), fingerprint);

        // These arguments mirror the defaults of invite(), so both encoders get the same input and
        // their texts can be compared byte for byte.
        const QByteArray python = HubPeer::run({QStringLiteral("invite"), mCertPath, QStringLiteral("Board"),
                                                QStringLiteral("relay.example.org"), QStringLiteral("4001"),
                                                QString::fromLatin1(secret().toHex())});
        QCOMPARE(HubPairing::inviteText(invite()).toLatin1(), python);
    }

    void checkCodes()
    {
        // The code uses the first six bytes, as three groups of four upper-case hex digits.
        // Further bytes are ignored, and five bytes are too few and give an empty string.
        QCOMPARE(HubPairing::checkCode(QByteArray::fromHex("0123456789ab")),
                 QStringLiteral("0123-4567-89AB"));
        QCOMPARE(HubPairing::checkCode(QByteArray::fromHex("0123456789abffee")),
                 QStringLiteral("0123-4567-89AB"));
        QVERIFY(HubPairing::checkCode(QByteArray::fromHex("0123456789")).isEmpty());
        QVERIFY(HubPairing::fingerprintText({}).isEmpty());
        QCOMPARE(HubPairing::fingerprintText(QByteArray::fromHex("0a ff")), QStringLiteral("0A:FF"));
    }

    void friendIdRoundTrip()
    {
        const QString id = HubPairing::friendIdText(mPem);
        const QByteArray pem = HubPairing::parseFriendId(id);
        // Unlike the certificate from parseInvite(), this one comes without a trailing NUL.
        QVERIFY(!pem.endsWith('\0'));
        QCOMPARE(HubPairing::certFingerprint(pem), HubPairing::certFingerprint(mPem));
    }

    void pastedTexts_data()
    {
        QTest::addColumn<QString>("mangle");
        QTest::addColumn<bool>("reads");
        QTest::newRow("clean") << "" << true;
        QTest::newRow("spaces, tabs and breaks anywhere") << "ws" << true;
        QTest::newRow("capital prefix") << "Capital" << false;
        QTest::newRow("plus") << "+" << false;
        QTest::newRow("slash") << "/" << false;
        QTest::newRow("cut short") << "cut" << false;
    }

    void pastedTexts()
    {
        QFETCH(QString, mangle);
        QFETCH(bool, reads);
        // Each row runs against both text formats, since friend IDs and invites must tolerate and
        // reject the same damage.
        for (const bool isInvite : {false, true}) {
            QString text = isInvite ? HubPairing::inviteText(invite()) : HubPairing::friendIdText(mPem);
            if (mangle == u"ws") {
                // In an invite, whose prefix is 16 characters long, the first two insertions split
                // the prefix and the third lands in the payload. Whitespace must therefore be
                // dropped before the prefix is compared.
                text.insert(3, u' ').insert(12, u'\t').insert(30, QStringLiteral("\r\n")).append(u'\n');
                text.prepend(QStringLiteral("  "));
            } else if (mangle == u"Capital") {
                text[0] = u'B';
            } else if (mangle == u"+" || mangle == u"/") {
                // Index 40 lies past the invite prefix, in the base64url payload. That alphabet
                // uses '-' and '_' in place of '+' and '/', so the standard characters must be
                // refused.
                text[40] = mangle.at(0);
            } else if (mangle == u"cut") {
                // 20 base64 characters carry 15 bytes, so what remains of an invite still decodes
                // as base64. The rejection has to come from the certificate at the end of the
                // record, which is now incomplete.
                text.chop(20);
            }
            if (isInvite) {
                QCOMPARE(HubPairing::parseInvite(text).isValid(), reads);
            } else {
                QCOMPARE(!HubPairing::parseFriendId(text).isEmpty(), reads);
            }
        }
    }

    void inviteRoundTrip()
    {
        const HubInvite read =
            HubPairing::parseInvite(HubPairing::inviteText(invite(QStringLiteral("Bäckerei"))));
        QVERIFY(read.isValid());
        QCOMPARE(read.name, QStringLiteral("Bäckerei"));
        QCOMPARE(read.relayHost, QStringLiteral("relay.example.org"));
        QCOMPARE(read.relayPort, 4001);
        QCOMPARE(read.secret, secret());
        QVERIFY(read.cert.endsWith('\0'));
        QCOMPARE(HubPairing::certFingerprint(read.cert), HubPairing::certFingerprint(mPem));
    }

    void inviteLimits()
    {
        // 300 bytes of UTF-8: cut to 255 bytes, even inside a character.
        const QString longName = QString(150, QChar(0xE4));
        const HubInvite read = HubPairing::parseInvite(HubPairing::inviteText(invite(longName)));
        QVERIFY(read.isValid());
        // 255 bytes hold 127 two-byte characters (254 bytes) plus one lone lead byte, which
        // decodes to a single replacement character.
        QCOMPARE(read.name.size(), 128); // 127 whole characters and the cut one
        QVERIFY(read.name.startsWith(QString(127, QChar(0xE4))));

        // A host that is too long is refused, not cut like the name, because a shortened host name
        // would point somewhere else. Its length is stored in one byte, hence the limit of 255.
        HubInvite longHost = invite();
        longHost.relayHost = QString(256, u'h');
        QVERIFY(HubPairing::inviteText(longHost).isEmpty());
        longHost.relayHost = QString(255, u'h');
        QVERIFY(!HubPairing::inviteText(longHost).isEmpty());
    }

    void invalidInviteRecords_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("withCert");
        // Each row spoils one field and leaves the others acceptable, so a failure points to the
        // check that is missing.
        QTest::newRow("no certificate byte") << 1 << QByteArray("h") << 4001 << false;
        QTest::newRow("port 0") << 1 << QByteArray("h") << 0 << true;
        QTest::newRow("empty host") << 1 << QByteArray() << 4001 << true;
        QTest::newRow("version 2") << 2 << QByteArray("h") << 4001 << true;
    }

    void invalidInviteRecords()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(bool, withCert);
        // Builds the record by hand, because the invalid values have to reach parseInvite()
        // without going through inviteText(). The order is version, name length, name, host
        // length, host, port with the high byte first, 32-byte secret, then the certificate as DER
        // up to the end. Port 4001 is 0x0FA1 and is written as 0F A1.
        QByteArray record;
        record += char(version);
        record += char(1);
        record += 'B';
        record += char(host.size());
        record += host;
        record += char(port >> 8);
        record += char(port & 0xFF);
        record += secret();
        if (withCert)
            record += QSslCertificate(mPem).toDer();
        const QString text = QStringLiteral("brindlow-invite:") +
                             QString::fromLatin1(record.toBase64(QByteArray::Base64UrlEncoding |
                                                                 QByteArray::OmitTrailingEquals));
        const HubInvite read = HubPairing::parseInvite(text);
        QVERIFY(!read.isValid());
        // A rejected invite must not hand back the fields that were read before the error was
        // found.
        QVERIFY(read.name.isEmpty() && read.cert.isEmpty() && read.secret.isEmpty() && read.relayPort == 0);
    }

    void serialTopByte()
    {
        // The top bit is cleared, which keeps a DER integer positive, and a zero result becomes 1
        // so that the leading byte is never zero: 0x80 loses its only set bit and ends as 0x01,
        // while 0xFF becomes 0x7F.
        QCOMPARE(HubPairing::serialTopByte(0x80), uchar(0x01));
        QCOMPARE(HubPairing::serialTopByte(0xFF), uchar(0x7F));
        QCOMPARE(HubPairing::serialTopByte(0x00), uchar(0x01));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestHubPairing)
#include "tst_hubpairing.moc"
