#ifndef BRINDLOW_HUB_HUBPAIRING_H
#define BRINDLOW_HUB_HUBPAIRING_H

#include "protocol/commandids.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A board's answer to STATUS. It holds a usable identity only when the
// three ready flags are all set.
struct HubStatus
{
    bool valid = false;
    bool ready1 = false;
    bool ready2 = false;
    int toolCount = 0;
    bool ready4 = false;
    QByteArray fingerprint; // 32 bytes when the reply carries them

    bool hasIdentity() const { return ready1 && ready2 && ready4; }
};

// One piece of the board's certificate text.
struct HubCertChunk
{
    bool valid = false;
    bool ok = false; // the board agreed to send
    int offset = 0;
    int total = 0;
    QByteArray data;
};

// One tool the board lets connect.
struct HubToolEntry
{
    bool isFriend = false;
    QByteArray fingerprint; // SHA-256 of the tool's certificate (DER)
};

// Everything a friend needs to reach a board through the relay, as one
// pasteable line.
struct HubInvite
{
    QString name;      // the board's name as the inviter knows it
    QByteArray cert;   // the board's certificate, PEM text
    QByteArray secret; // the board's 32-byte rendezvous secret
    QString relayHost;
    int relayPort = 0;

    bool isValid() const;
};

// The codec of the hub provisioning command (160), the texts people pass
// between devices when pairing (friend IDs, invitations, check codes),
// certificate fingerprints, the derivation of the relay token, side and
// request line from a pairing's secret, and the rights of a friend's
// session. Nothing here keeps state.
//
// Certificates come in as PEM text; one trailing NUL byte (as the identity
// and the pairing store hold them) is ignored.
class HubPairing
{
public:
    static constexpr int secretLength = 32;
    static constexpr int tokenLength = 32;
    static constexpr int sideLength = 8;
    // HKDF info labels; the board derives the same values with them.
    static constexpr const char *tokenLabel = "brindlow hub token v1";
    static constexpr const char *sideLabel = "brindlow hub side tool v1";
    static constexpr const char *friendPrefix = "brindlow-friend:";
    static constexpr const char *invitePrefix = "brindlow-invite:";

    // The most certificate bytes one ADD_TOOL or ADD_FRIEND request carries
    // (the request stays within 512 bytes with its header).
    static constexpr int certChunkBytes = 506;
    static constexpr int ownerPointBytes = 65;

    // Provisioning requests: the payload that follows the command id.
    // Numbers are big-endian; offsets and totals are the low 16 bits.
    static QByteArray requestStatus();
    static QByteArray requestKeygen();
    static QByteArray requestDeviceCert(int offset);
    // [3][offset][total][pem from offset, at most certChunkBytes]
    static QByteArray requestAddTool(const QByteArray &pem, int offset);
    // requestAddTool() with sub-command 9.
    static QByteArray requestAddFriend(const QByteArray &pem, int offset);
    static QByteArray requestRendezvousSecret();
    static QByteArray requestAddOwner(const QByteArray &point);
    static QByteArray requestListTools();
    static QByteArray requestRemoveTool(const QByteArray &fingerprint);

    // Provisioning replies (the sub-command first). A malformed reply gives
    // the invalid or empty result; nothing reads past the reply's end.
    static HubStatus parseStatus(const QByteArray &reply);
    static bool parseAck(const QByteArray &reply, int subCommand);
    // How much of a tool certificate the board holds ([3 or 9][ok][held]);
    // 0 for a shorter reply.
    static int parseHeld(const QByteArray &reply);
    static HubCertChunk parseDeviceCert(const QByteArray &reply);
    static QByteArray parseRendezvousSecret(const QByteArray &reply);
    // `reason` is -1 when the reply carries none.
    static bool parseAddOwner(const QByteArray &reply, int *count, int *reason);
    static QList<HubToolEntry> parseToolList(const QByteArray &reply, bool *ok);

    // Whether a friend's session may send this payload to the board. The
    // command layer applies the same policy (FriendRights) to every request.
    static bool friendMay(const QByteArray &packet);

    // The certificate text without the one trailing NUL byte it may carry.
    static QByteArray withoutTrailingNul(const QByteArray &pem);
    // SHA-256 of the certificate's DER form; empty when it does not read.
    static QByteArray certFingerprint(const QByteArray &pem);
    // "AB:01:..." (upper-case hex, colon separated); empty for no bytes.
    static QString fingerprintText(const QByteArray &bytes);
    // "XXXX-XXXX-XXXX" of the first six bytes; empty for fewer.
    static QString checkCode(const QByteArray &fingerprint);

    static QString friendIdText(const QByteArray &pem);
    // The certificate of a pasted friend ID as PEM (no trailing NUL), or
    // empty.
    static QByteArray parseFriendId(const QString &text);
    static QString inviteText(const HubInvite &invite);
    // An invalid HubInvite (every field empty) when the text is none.
    static HubInvite parseInvite(const QString &text);

    // HKDF-SHA256 (RFC 5869) with a salt of 32 zero bytes; empty unless
    // `length` lies in 1 to 8160.
    static QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &info, int length);
    static QByteArray rendezvousToken(const QByteArray &secret);
    static QByteArray rendezvousSide(const QByteArray &secret);
    // "please relay <token hex> for side <side hex>\n".
    static QByteArray relayHandshake(const QByteArray &token, const QByteArray &side);

    // The first byte of a certificate serial: positive and never zero.
    static uchar serialTopByte(uchar b) { return uchar((b & 0x7E) | 1); }
};

#endif // BRINDLOW_HUB_HUBPAIRING_H
