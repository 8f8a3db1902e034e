/*
 * Turns certificates and invitations into pasteable lines and back, and derives what the relay is
 * told from the secret of a pairing. A line is a prefix followed by URL-safe base64; certificates
 * travel in it as DER and come out as PEM. Fingerprints are taken over the DER form, so line
 * breaks or a trailing NUL in the PEM text do not change them. The parsers and derivations answer
 * unusable input with an empty result, which callers have to test for.
 */
#include "hubpairing.h"

#include "commands/friendrights.h"

#include <QCryptographicHash>
#include <QSslCertificate>

#include <mbedtls/hkdf.h>
#include <mbedtls/md.h>

namespace {

// The DER form of one PEM certificate; empty when it does not read.
QByteArray derOf(const QByteArray &pem)
{
    const QByteArray text = HubPairing::withoutTrailingNul(pem);
    if (text.isEmpty())
        return {};
    const QSslCertificate certificate(text, QSsl::Pem);
    return certificate.isNull() ? QByteArray() : certificate.toDer();
}

QString encodeLine(const char *prefix, const QByteArray &bytes)
{
    return QLatin1String(prefix) + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding |
                                                                      QByteArray::OmitTrailingEquals));
}

// The bytes of a pasted line: white space anywhere is ignored (mail
// programs break lines, people paste with blanks); the prefix is compared
// exactly and only the URL-safe alphabet is accepted.
QByteArray decodeLine(const char *prefix, const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            compact.append(c);
    }
    const QLatin1String head(prefix);
    if (!compact.startsWith(head, Qt::CaseSensitive))
        return {};
    // Without the abort flag Qt would skip foreign characters and return wrong bytes. Characters
    // outside Latin-1 become "?" in toLatin1(), which is not in the alphabet either and so fails
    // the decoding.
    const auto decoded = QByteArray::fromBase64Encoding(compact.mid(head.size()).toLatin1(),
                                                        QByteArray::Base64UrlEncoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace

bool HubInvite::isValid() const
{
    // The certificate is only checked for being present, not for being readable; inviteText() and
    // parseInvite() find that out by parsing it.
    return !cert.isEmpty() && secret.size() == HubPairing::secretLength && !relayHost.isEmpty() &&
           relayPort >= 1 && relayPort <= 65535;
}

QByteArray HubPairing::withoutTrailingNul(const QByteArray &pem)
{
    return pem.endsWith('\0') ? pem.chopped(1) : pem;
}

bool HubPairing::friendMay(const QByteArray &packet)
{
    return FriendRights::may(packet);
}

QByteArray HubPairing::certFingerprint(const QByteArray &pem)
{
    const QByteArray der = derOf(pem);
    return der.isEmpty() ? QByteArray() : QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

QString HubPairing::fingerprintText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

QString HubPairing::checkCode(const QByteArray &fingerprint)
{
    if (fingerprint.size() < 6)
        return {};
    // Six bytes give twelve hex digits: AB 01 23 45 67 89 reads "AB01-2345-6789".
    const QString hex = QString::fromLatin1(fingerprint.left(6).toHex().toUpper());
    return hex.mid(0, 4) + u'-' + hex.mid(4, 4) + u'-' + hex.mid(8, 4);
}

QString HubPairing::friendIdText(const QByteArray &pem)
{
    const QByteArray der = derOf(pem);
    return der.isEmpty() ? QString() : encodeLine(friendPrefix, der);
}

QByteArray HubPairing::parseFriendId(const QString &text)
{
    const QByteArray der = decodeLine(friendPrefix, text);
    if (der.isEmpty())
        return {};
    // Parsing the bytes here keeps a line with the right prefix but no certificate behind it from
    // being accepted.
    const QSslCertificate certificate(der, QSsl::Der);
    return certificate.isNull() ? QByteArray() : certificate.toPem();
}

QString HubPairing::inviteText(const HubInvite &invite)
{
    if (!invite.isValid())
        return {};
    const QByteArray der = derOf(invite.cert);
    if (der.isEmpty())
        return {};
    // Each length has to fit one byte. A name is only a label and is cut to 255 bytes, but a
    // shortened host would be a different address, so a longer one is refused.
    const QByteArray name = invite.name.toUtf8().left(255);
    const QByteArray host = invite.relayHost.toUtf8();
    if (host.size() > 255)
        return {};

    // The record is a version byte 1, the name's length and bytes, the host's length and bytes,
    // the port with its high byte first, the 32-byte secret, then the DER up to the end. Port 8443
    // is stored as 32 and 251. parseInvite() relies on exactly these offsets.
    QByteArray record;
    record.append(char(1));
    record.append(char(name.size()));
    record.append(name);
    record.append(char(host.size()));
    record.append(host);
    record.append(char((invite.relayPort >> 8) & 0xFF));
    record.append(char(invite.relayPort & 0xFF));
    record.append(invite.secret);
    record.append(der);
    return encodeLine(invitePrefix, record);
}

HubInvite HubPairing::parseInvite(const QString &text)
{
    const QByteArray record = decodeLine(invitePrefix, text);
    if (record.size() < 2 || record.at(0) != 1)
        return {};
    // Read as unsigned, since a length of 200 would be negative in a signed char. The check that
    // follows guarantees that the host's length byte at 2 + n exists.
    const int n = uchar(record.at(1));
    if (record.size() < n + 3)
        return {};
    const int h = uchar(record.at(2 + n));
    // The fixed parts take 37 bytes: version, two lengths, two port bytes and the secret. "<="
    // demands at least one byte of certificate. With n = 4 and h = 9 the host starts at 7, the
    // port at 16, the secret at 18 and the certificate at 50.
    if (record.size() <= 37 + n + h)
        return {};

    HubInvite invite;
    invite.name = QString::fromUtf8(record.mid(2, n));
    invite.relayHost = QString::fromUtf8(record.mid(3 + n, h));
    invite.relayPort = (uchar(record.at(3 + n + h)) << 8) | uchar(record.at(4 + n + h));
    invite.secret = record.mid(5 + n + h, secretLength);
    const QSslCertificate certificate(record.mid(37 + n + h), QSsl::Der);
    // An unreadable certificate leaves the field empty, so isValid() fails below and the whole
    // invitation is dropped, as it is for an empty host or port 0.
    if (!certificate.isNull())
        invite.cert = certificate.toPem() + '\0';
    return invite.isValid() ? invite : HubInvite();
}

QByteArray HubPairing::hkdfSha256(const QByteArray &ikm, const QByteArray &info, int length)
{
    // HKDF yields at most 255 blocks of the hash's size, 32 bytes for SHA-256.
    if (length < 1 || length > 255 * 32)
        return {};
    const QByteArray salt(32, '\0');
    QByteArray out(length, '\0');
    const int rc =
        mbedtls_hkdf(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256),
                     reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()),
                     reinterpret_cast<const unsigned char *>(ikm.constData()), size_t(ikm.size()),
                     reinterpret_cast<const unsigned char *>(info.constData()), size_t(info.size()),
                     reinterpret_cast<unsigned char *>(out.data()), size_t(length));
    return rc == 0 ? out : QByteArray();
}

// Token and side come from the same secret and differ through their labels. A secret of the wrong
// length gives an empty result instead of a value the board could not arrive at.
QByteArray HubPairing::rendezvousToken(const QByteArray &secret)
{
    return secret.size() == secretLength ? hkdfSha256(secret, tokenLabel, tokenLength) : QByteArray();
}

QByteArray HubPairing::rendezvousSide(const QByteArray &secret)
{
    return secret.size() == secretLength ? hkdfSha256(secret, sideLabel, sideLength) : QByteArray();
}

QByteArray HubPairing::relayHandshake(const QByteArray &token, const QByteArray &side)
{
    // With a 32-byte token and an 8-byte side the line is 13 + 64 + 10 + 16 + 1 = 104 bytes long.
    // The sizes are not checked here, so empty arguments would still produce a line.
    return "please relay " + token.toHex() + " for side " + side.toHex() + '\n';
}
