/*
 * Runs a pairing or an invitation as a chain of requests in which each accepted reply starts the
 * next step. Both ask for status, read the board's certificate in chunks, fetch the secret and
 * send a certificate in chunks. A pairing then sends the owner key, confirms by a second status
 * and stores the board; an invitation checks the tool list and builds a text. mStep decides which
 * reply is listened to, and one timer, restarted at each step, ends a dialogue that gets no
 * answer. Once begun, a dialogue reports its end through finished(), after returning to Idle.
 */
#include "hubpairingsession.h"

#include "commands/commands.h"
#include "hub/crashseal.h"
#include "hub/hubidentity.h"
#include "hub/hublog.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"

#include <QTimer>

namespace {

constexpr int maxCertBytes = 0xFFFF; // the wire's u16 total

// Overwrites the bytes in place (a shared copy is detached first, so a
// record that took the bytes keeps them).
void wipe(QByteArray &bytes)
{
    // Filling keeps the length, so a wiped secret still has its old size until it is cleared.
    bytes.fill('\0');
}

} // namespace

HubPairingSession::HubPairingSession(QObject *parent)
    : QObject(parent)
    , mTimer(new QTimer(this))
{
    // Fires once for each start; advanceTo() rearms it for the next wait.
    mTimer->setSingleShot(true);
    mTimer->setTimerType(Qt::PreciseTimer);
    connect(mTimer, &QTimer::timeout, this, &HubPairingSession::onTimeout);
}

// Destroying a running session clears the secret but emits no finished().
HubPairingSession::~HubPairingSession()
{
    wipe(mSecret);
}

// All checks come before the first member is written, so a refused call leaves a running dialogue
// as it was. The three pointers are kept without taking ownership and are used until the dialogue
// ends, so they must outlive it.
bool HubPairingSession::start(Commands *commands, HubIdentity *identity, HubPairings *pairings,
                              const QString &name, const QString &relayHost, int relayPort, bool regenerate)
{
    if (!commands || !identity || !pairings)
        return false;
    if (!identity->isReady()) {
        qCDebug(lcHub) << "pairing: this installation has no identity to offer";
        return false;
    }
    if (relayPort < 1 || relayPort > 65535 || relayHost.isEmpty()) {
        qCDebug(lcHub) << "pairing: no usable relay address to record";
        return false;
    }
    if (isRunning())
        return false;
    mIdentity = identity;
    mPairings = pairings;
    mRegenerate = regenerate;
    mInvite = false;
    mFriendCert.clear();
    return begin(commands, name, relayHost, relayPort);
}

// Needs no identity or store, hence the null pointers below. The steps that use them, in
// toolText() and succeed(), are reached with mInvite false only.
bool HubPairingSession::startInvite(Commands *commands, const QByteArray &friendPem, const QString &name,
                                    const QString &relayHost, int relayPort)
{
    if (!commands || HubPairing::certFingerprint(friendPem).isEmpty())
        return false;
    // Measured without the NUL, as toolText() sends it. Offset and total travel as two bytes each,
    // so a length of 65536 would arrive as 0.
    if (HubPairing::withoutTrailingNul(friendPem).size() > maxCertBytes) {
        qCDebug(lcHub) << "invite: the friend's certificate is too long to send";
        return false;
    }
    if (relayPort < 1 || relayPort > 65535 || relayHost.isEmpty()) {
        qCDebug(lcHub) << "invite: no usable relay address to put in it";
        return false;
    }
    if (isRunning())
        return false;
    mIdentity = nullptr;
    mPairings = nullptr;
    mRegenerate = false;
    mInvite = true;
    mFriendCert = friendPem;
    return begin(commands, name, relayHost, relayPort);
}

// Resets what an earlier dialogue may have left behind, since the same object can run several one
// after another.
bool HubPairingSession::begin(Commands *commands, const QString &name, const QString &relayHost,
                              int relayPort)
{
    mCommands = commands;
    mName = name;
    mRelayHost = relayHost;
    mRelayPort = relayPort;
    mKeygenSent = false;
    mDeviceCert.clear();
    mDeviceCertTotal = 0;
    wipe(mSecret);
    mSecret.clear();
    mToolOffset = 0;
    // The connection stays after the dialogue ends, so a second run with the same object would
    // otherwise have each reply handled twice.
    connect(commands, &Commands::hubProvisionRx, this, &HubPairingSession::onProvisionReply,
            Qt::UniqueConnection);
    // The step is set before the request goes out, so even a reply that came back during send()
    // would find the right step and a running timer. The later steps keep this order.
    advanceTo(Status, tr("Asking the device what it already has..."));
    send(HubPairing::requestStatus());
    return true;
}

// Does nothing when idle, so a late cancel cannot produce a second finished().
void HubPairingSession::cancel()
{
    if (isRunning())
        fail(tr("Pairing cancelled."));
}

void HubPairingSession::refuse(const QString &message)
{
    if (isRunning())
        fail(message);
}

// The time limit applies to one wait, not to the whole dialogue. Chunk loops call this with the
// step unchanged and an empty text, which restarts the timer without a progress message.
void HubPairingSession::advanceTo(Step step, const QString &text)
{
    mStep = step;
    mTimer->start(mStepTimeoutMs);
    if (!text.isEmpty())
        Q_EMIT progress(text);
}

void HubPairingSession::send(const QByteArray &payload)
{
    mCommands->sendHubProvision(payload);
}

// Both the chunks and the total in onToolCert() come from this text, so the offsets the board
// reports count bytes without the trailing NUL.
QByteArray HubPairingSession::toolText() const
{
    return HubPairing::withoutTrailingNul(mInvite ? mFriendCert : mIdentity->certPem());
}

void HubPairingSession::sendToolChunk()
{
    const QByteArray text = toolText();
    send(mInvite ? HubPairing::requestAddFriend(text, mToolOffset)
                 : HubPairing::requestAddTool(text, mToolOffset));
}

void HubPairingSession::onProvisionReply(const QByteArray &payload)
{
    // Replies that come after the end of a dialogue are dropped here, and the empty test makes
    // reading the first byte valid.
    if (!isRunning() || payload.isEmpty())
        return;
    const int sub = uchar(payload.at(0));
    // A reply of another kind belongs to nobody here; the step timer runs on.
    switch (mStep) {
    // Both steps wait for the same kind of reply; onStatus() tells them apart by mStep.
    case Status:
    case Confirm:
        if (sub == HUB_PROV_STATUS)
            onStatus(payload);
        break;
    case Keygen:
        if (sub == HUB_PROV_KEYGEN)
            onKeygen(payload);
        break;
    case DeviceCert:
        if (sub == HUB_PROV_DEVICE_CERT)
            onDeviceCert(payload);
        break;
    case Rendezvous:
        if (sub == HUB_PROV_RENDEZVOUS_SECRET)
            onRendezvous(payload);
        break;
    case ToolCert:
        if (sub == (mInvite ? HUB_PROV_ADD_FRIEND : HUB_PROV_ADD_TOOL))
            onToolCert(payload);
        break;
    case OwnerKey:
        if (sub == HUB_PROV_ADD_OWNER)
            onOwnerKey(payload);
        break;
    case ListTools:
        if (sub == HUB_PROV_LIST_TOOLS)
            onListTools(payload);
        break;
    case Idle:
        break;
    }
}

// Handles up to three replies in one pairing: the opening status, the one after key generation and
// the closing confirmation.
void HubPairingSession::onStatus(const QByteArray &reply)
{
    const HubStatus status = HubPairing::parseStatus(reply);
    if (!status.valid) {
        fail(tr("The device sent a status reply that could not be read."));
        return;
    }
    // The closing check asks for at least one recorded tool; the reply carries a count, so it does
    // not show which tool that is.
    if (mStep == Confirm) {
        if (status.toolCount < 1)
            fail(tr("The device did not record this tool."));
        else
            succeed();
        return;
    }
    // Stands before the key generation below, so an invitation cannot give a board a new identity.
    // An invitation that passes has an identity and mRegenerate false, and goes on to read the
    // certificate.
    if (mInvite && (!status.hasIdentity() || status.toolCount == 0)) {
        fail(tr(
            "This device is not paired with anyone yet. Pair it with your own computer or phone first, then "
            "invite friends."));
        return;
    }
    if (status.hasIdentity() && !mRegenerate) {
        advanceTo(DeviceCert, tr("Reading the device's certificate..."));
        send(HubPairing::requestDeviceCert(0));
        return;
    }
    // Allows one key generation per dialogue. Without it, a board that kept reporting no identity
    // would be asked again and again.
    if (mKeygenSent) {
        fail(tr("The device still reports no identity after generating one."));
        return;
    }
    mKeygenSent = true;
    advanceTo(Keygen, mRegenerate
                          ? tr("Generating a new identity on the device. Every tool already paired with it "
                               "will have to pair again...")
                          : tr("The device has no identity yet. Generating one..."));
    send(HubPairing::requestKeygen());
}

void HubPairingSession::onKeygen(const QByteArray &reply)
{
    if (!HubPairing::parseAck(reply, HUB_PROV_KEYGEN)) {
        fail(tr("The device could not generate an identity."));
        return;
    }
    // The request has been met. Left true, it would send the next status past the certificate step
    // and into the failure for a repeated generation.
    mRegenerate = false;
    advanceTo(Status, tr("Identity generated. Checking it..."));
    send(HubPairing::requestStatus());
}

// Collects the certificate piece by piece, asking each time from the number of bytes held. For a
// total of 1000 sent 400 at a time, the requests start at 0, 400 and 800.
void HubPairingSession::onDeviceCert(const QByteArray &reply)
{
    const HubCertChunk chunk = HubPairing::parseDeviceCert(reply);
    if (!chunk.valid || !chunk.ok) {
        fail(tr("The device would not hand over its certificate."));
        return;
    }
    // A repeated or skipped piece ends the dialogue, because appending it would spoil the text.
    if (chunk.offset != mDeviceCert.size()) {
        fail(tr("The device's certificate arrived out of order."));
        return;
    }
    // An empty piece before the end would lead to the same request again, with the timer restarted
    // each time, so the loop might not finish.
    if (chunk.data.isEmpty() && chunk.offset < chunk.total) {
        fail(tr("The device stopped sending its certificate early."));
        return;
    }
    mDeviceCert.append(chunk.data);
    mDeviceCertTotal = chunk.total;
    if (mDeviceCert.size() < mDeviceCertTotal) {
        advanceTo(DeviceCert, QString());
        send(HubPairing::requestDeviceCert(int(mDeviceCert.size())));
        return;
    }
    // The fingerprint check and the stored record use the NUL-terminated form, whether or not the
    // board sent the NUL.
    if (!mDeviceCert.endsWith('\0'))
        mDeviceCert.append('\0');
    // Checked before anything is handed to the board, and it means the fingerprint is not empty
    // when either kind of dialogue succeeds.
    if (HubPairing::certFingerprint(mDeviceCert).isEmpty()) {
        fail(tr("The device's certificate could not be read."));
        return;
    }
    advanceTo(Rendezvous, tr("Exchanging the rendezvous secret..."));
    send(HubPairing::requestRendezvousSecret());
}

void HubPairingSession::onRendezvous(const QByteArray &reply)
{
    mSecret = HubPairing::parseRendezvousSecret(reply);
    // The parser returns nothing for a refusal or a short reply, so this one size test covers
    // both.
    if (mSecret.size() != HubPairing::secretLength) {
        fail(tr("The device would not share a rendezvous secret."));
        return;
    }
    mToolOffset = 0;
    advanceTo(ToolCert, mInvite ? tr("Giving the device your friend's certificate...")
                                : tr("Giving the device this computer's certificate..."));
    sendToolChunk();
}

// The board answers each chunk with the number of bytes it holds, and the next chunk starts there.
// With a total of 1000 and offset 0, a reply of 400 sends from 400; another 400 is no progress and
// fails.
void HubPairingSession::onToolCert(const QByteArray &reply)
{
    if (!HubPairing::parseAck(reply, mInvite ? HUB_PROV_ADD_FRIEND : HUB_PROV_ADD_TOOL)) {
        fail(
            mInvite
                ? tr("The device would not accept your friend's certificate. Its list of paired tools may be "
                     "full, or this connection is a friend's rather than an owner's.")
                : tr("The device would not accept this computer's certificate. Its list of paired tools may "
                     "be full."));
        return;
    }
    // A reply too short to carry the count reads as 0, which ends the dialogue below as no
    // progress.
    const int held = HubPairing::parseHeld(reply);
    const int total = int(toolText().size());
    if (held < total) {
        if (held > mToolOffset) {
            mToolOffset = held;
            advanceTo(ToolCert, QString());
            sendToolChunk();
        } else {
            fail(tr("The device stopped accepting the certificate part way."));
        }
        return;
    }
    // A status reply would show only a count, so an invitation asks for the list, where the
    // friend's fingerprint can be found.
    if (mInvite) {
        advanceTo(ListTools, tr("Confirming..."));
        send(HubPairing::requestListTools());
        return;
    }
    sendOwnerKey();
}

// By now the board has acknowledged the whole certificate, but nothing is stored here until
// succeed(). A failure from this point on therefore leaves the board with the certificate and this
// side without a record.
void HubPairingSession::sendOwnerKey()
{
    QString error;
    if (!CrashSeal::ensureOwnerKey(&error)) {
        fail(tr("Could not make an owner key for crash reports: %1").arg(error));
        return;
    }
    // Keeps text from the first call out of the message for the second.
    error.clear();
    const QString hex = CrashSeal::ownerPublicHex(&error);
    const QByteArray point = QByteArray::fromHex(hex.toLatin1());
    // fromHex() skips characters that are not hex digits, so damaged text shows up as a wrong
    // length; empty text gives 0 bytes.
    if (point.size() != CrashSeal::pointBytes) {
        QString text = tr("The owner key is %1 bytes, not %2 (%3 hex characters). Not sending it.")
                           .arg(point.size())
                           .arg(CrashSeal::pointBytes)
                           .arg(hex.size());
        // Why it could not be read says more than its length.
        if (!error.isEmpty())
            text += u' ' + error;
        fail(text);
        return;
    }
    advanceTo(OwnerKey, tr("Sending the crash-report key..."));
    send(HubPairing::requestAddOwner(point));
}

void HubPairingSession::onOwnerKey(const QByteArray &reply)
{
    int count = 0;
    int reason = 0;
    if (HubPairing::parseAddOwner(reply, &count, &reason)) {
        qCDebug(lcHub) << "The device will seal crash reports to" << count << "owners";
        advanceTo(Confirm, tr("Confirming..."));
        send(HubPairing::requestStatus());
        return;
    }
    // The reason is -1 when the reply has no reason byte and stays 0 when the reply could not be
    // parsed; both fall to the default text.
    QString why;
    switch (reason) {
    case 1:
        why = tr("the key is not a point on secp256r1");
        break;
    case 2:
        why = tr("its owner list is full");
        break;
    case 3:
        why = tr("it could not store the list -- its NVS is full");
        break;
    case 4:
        why = tr("its firmware was built without the crash seal");
        break;
    case 5:
        why = tr("it ran out of memory checking the key, which pairing itself had just used up");
        break;
    case 6:
        why = tr("the packet was the wrong length");
        break;
    default:
        why = tr("it gave no reason");
        break;
    }
    fail(tr("The device would not accept the crash-report key: %1.").arg(why));
}

void HubPairingSession::onListTools(const QByteArray &reply)
{
    bool ok = false;
    const QList<HubToolEntry> tools = HubPairing::parseToolList(reply, &ok);
    // Cannot be empty, as startInvite() turned away a certificate without a fingerprint.
    const QByteArray friendPrint = HubPairing::certFingerprint(mFriendCert);
    for (const HubToolEntry &tool : tools) {
        if (tool.fingerprint != friendPrint)
            continue;
        // Being listed is not enough: the entry must also be marked as a friend, since an owner's
        // certificate has the same fingerprint.
        if (tool.isFriend)
            succeedInvite();
        else
            fail(tr(
                "That certificate is one of this device's owners already, and the last owner cannot become a "
                "friend."));
        return;
    }
    // An unreadable list comes back empty, so ok is what separates it from a list that lacks the
    // friend.
    fail(ok ? tr("The device did not record your friend.")
            : tr("The device's list of tools could not be read."));
}

void HubPairingSession::succeed()
{
    HubPairedDevice device;
    device.name = mName;
    device.cert = mDeviceCert;
    // A copy of its own: wiping the session's secret below must not reach
    // the stored record.
    device.secret = QByteArray(mSecret.constData(), mSecret.size());
    device.relayHost = mRelayHost;
    device.relayPort = mRelayPort;
    device.isFriend = false;
    if (!device.isValid()) {
        fail(tr("The device was paired but the record could not be built."));
        return;
    }
    const QString fingerprint = QString::fromLatin1(device.fingerprint().toHex());
    // The record is saved before any success is signalled, so a slot on paired() or finished()
    // already finds it in the store.
    if (!mPairings->addOrReplace(device)) {
        fail(tr("The device was paired but the record could not be saved."));
        return;
    }
    // The store may have given the board a free name.
    const QString storedName = mPairings->find(device.fingerprint()).name;
    // Going idle first lets a slot of these signals see the session as ended.
    stop();
    Q_EMIT paired(mRelayHost, mRelayPort);
    Q_EMIT finished(true, tr("Paired with %1.").arg(storedName.isEmpty() ? mName : storedName), fingerprint);
}

void HubPairingSession::succeedInvite()
{
    HubInvite invite;
    invite.name = mName;
    invite.cert = mDeviceCert;
    invite.secret = QByteArray(mSecret.constData(), mSecret.size());
    invite.relayHost = mRelayHost;
    invite.relayPort = mRelayPort;
    const QString text = HubPairing::inviteText(invite);
    // The text has been built, so this copy of the secret is no longer needed; stop() wipes the
    // session's own.
    wipe(invite.secret);
    const QByteArray boardPrint = HubPairing::certFingerprint(mDeviceCert);
    stop();
    // The friend stays recorded on the board even though finished() reports false.
    if (text.isEmpty()) {
        Q_EMIT finished(false, tr("Your friend was added, but the invite could not be made."), QString());
        return;
    }
    Q_EMIT finished(true, tr("Your friend can now connect to %1.").arg(mName),
                    QString::fromLatin1(boardPrint.toHex()));
    // Comes after finished(true), and its check code is derived from the board's fingerprint, not
    // the friend's.
    Q_EMIT inviteReady(text, HubPairing::checkCode(boardPrint));
}

// Leaves the certificate and names in place, so the success paths can still use them in their
// signals.
void HubPairingSession::stop()
{
    mStep = Idle;
    mTimer->stop();
    wipe(mSecret);
}

// The common end for errors, timeouts and cancelling. The session is idle before finished() goes
// out.
void HubPairingSession::fail(const QString &message)
{
    stop();
    mSecret.clear();
    mDeviceCert.clear();
    Q_EMIT finished(false, message, QString());
}

QString HubPairingSession::timeoutText() const
{
    switch (mStep) {
    case Status:
    case Confirm:
        return tr(
            "The device did not answer. Firmware older than this feature will not, and that is the likeliest "
            "reason.");
    case Keygen:
        return tr("The device did not finish generating an identity.");
    case DeviceCert:
        return tr("The device stopped sending its certificate.");
    case Rendezvous:
        return tr("The device did not answer about the rendezvous secret.");
    case ToolCert:
        return tr("The device stopped acknowledging its certificate.");
    case OwnerKey:
        return tr("The device did not answer with the crash-report key.");
    case ListTools:
        return tr("The device did not list who may connect. Firmware older than friend invites will not.");
    case Idle:
        break;
    }
    return {};
}

void HubPairingSession::onTimeout()
{
    // The text is worked out before fail() runs, while mStep still names the step that timed out.
    if (isRunning())
        fail(timeoutText());
}
