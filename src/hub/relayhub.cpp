/*
 * Checks and carries out the hub operations QML asks for, and turns board replies and link events
 * into signals and translated texts. Operations that need the identity or the pairing store go
 * through hubEnsureReady(), which loads both and hooks up the relay link. Connecting selects that
 * link and opens it to one stored record; mLinkOpen then follows the link's signals and decides
 * which operations are permitted. Board replies arrive later, so hubSession() has to wire the
 * reply handlers before a request is sent. The list and removal requests share one timer, which
 * ends the wait when no reply comes.
 */
#include "relayhub.h"

#include "commands/commands.h"
#include "commands/friendrights.h"
#include "hub/hubdevicesetup.h"
#include "hub/hubidentity.h"
#include "hub/hublog.h"
#include "hub/hubpairing.h"
#include "hub/hubpairings.h"
#include "hub/hubpairingsession.h"
#include "hub/hubrelaylink.h"
#include "links/linkmanager.h"
#include "protocol/commandids.h"
#include "session/ruxointerface.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <utility>

namespace {

// Where this application's relay runs unless "ZT_RELAY_HOST" says otherwise.
const QString builtInRelayHost = QStringLiteral("relay.brindlow.net");

// QByteArray::fromHex() skips characters that are not hex digits, so "ab:cd" gives the two bytes
// ab and cd. Text without any digits gives an empty array rather than an error, which is why
// callers test the lookup result or the size.
QByteArray fingerprintBytes(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

} // namespace

RelayHub::RelayHub(RuxoInterface *ruxo, QObject *parent)
    : QObject(parent)
    , mRuxo(ruxo)
    , mDeviceSetup(new HubDeviceSetup(ruxo, this))
    , mClock([] {
        // The static timer starts at the first call, which therefore returns about 0. That is a
        // valid time, so "no refusal shown yet" is held as -1 in mLastRefusalShownMs.
        static QElapsedTimer started;
        if (!started.isValid())
            started.start();
        return started.elapsed();
    })
    , mToolWait(new QTimer(this))
{
    connect(mRuxo->commands(), &Commands::refusedForFriend, this, &RelayHub::onRefusedForFriend);
    connect(mDeviceSetup, &HubDeviceSetup::setUp, this, &RelayHub::hubDeviceSetUp);
    // One expiry settles whatever is outstanding; the next request starts the timer again.
    mToolWait->setSingleShot(true);
    mToolWait->setTimerType(Qt::PreciseTimer);
    mToolWait->setInterval(toolAnswerWaitMs);
    mToolWait->setObjectName(QStringLiteral("hubToolAnswerWait"));
    connect(mToolWait, &QTimer::timeout, this, &RelayHub::toolAnswerWaitExpired);
}

RelayHub::~RelayHub() = default;

void RelayHub::install()
{
    // relayLink() looks the link up under this same kind and casts it to HubRelayLink, so the
    // factory registered here has to make that type.
    LinkManager::registerKind(Link::KindRelayHub, &HubRelayLink::create);
}

QString RelayHub::defaultRelayHost()
{
    const QString host = qEnvironmentVariable("ZT_RELAY_HOST");
    // An unset variable and one set to nothing both read as empty, and both give the built-in
    // host.
    return host.isEmpty() ? builtInRelayHost : host;
}

int RelayHub::defaultRelayPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZT_RELAY_PORT", &ok);
    // `ok` is false for an unset or non-numeric value. A number outside the port range is dropped
    // as well: "70000" parses but yields defaultPort, 4001.
    return ok && port >= 1 && port <= 65535 ? port : defaultPort;
}

// Finds the session's relay link and connects to it once. A null result is not remembered, so the
// lookup is repeated on the next call; a found link is kept, which stops the signals from being
// connected twice.
HubRelayLink *RelayHub::relayLink()
{
    if (!mLink) {
        mLink = qobject_cast<HubRelayLink *>(mRuxo->links()->link(Link::KindRelayHub));
        if (mLink) {
            connect(mLink, &Link::opened, this, &RelayHub::onLinkUp);
            connect(mLink, &Link::closed, this, &RelayHub::onLinkDown);
        }
    }
    return mLink;
}

QString RelayHub::hubReadiness()
{
    QString why;
    hubEnsureReady(&why);
    return why;
}

// Loads what the hub operations depend on, in order: identity, pairing store, relay link. Steps
// already done are skipped, so calling it at the start of each operation is cheap. `why` may be
// null for callers that need only the yes or no.
bool RelayHub::hubEnsureReady(QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (!mIdentity) {
        mIdentity = new HubIdentity(this);
        if (!mIdentity->load()) {
            return fail(tr("Could not create an identity for this installation, so it cannot "
                           "pair with a device. Check "
                           "that %1 is writable.")
                            .arg(HubIdentity::directory()));
        }
    }
    if (!mPairingsLoaded) {
        if (!mPairings)
            mPairings = std::make_unique<HubPairings>();
        // The flag below is set only after a successful load, so a failed one is tried again at
        // the next operation and a repaired list is picked up without a restart. Until then
        // pairings() keeps returning null.
        if (!mPairings->load()) {
            return fail(
                tr("The list of paired devices at %1 could not be read, so it has been left alone rather "
                   "than "
                   "replaced. Nothing is lost, but no device can be connected to until it is either fixed or "
                   "removed.")
                    .arg(HubPairings::filePath()));
        }
        mPairingsLoaded = true;
    }
    // Called for its side effect: the opened and closed signals are connected even when the
    // operation at hand does not itself connect.
    relayLink();
    return mIdentity->isReady();
}

// Returns empty once the attempt has started, which does not yet mean connected: that is announced
// by hubRelayConnectedChanged(true). The checks that can fail without touching the session come
// first, so an unknown fingerprint leaves the current connection alone.
QString RelayHub::connectHubRelay(const QString &fingerprintHex)
{
    QString why;
    if (!hubEnsureReady(&why))
        return why;
    const HubPairedDevice device = mPairings->find(fingerprintBytes(fingerprintHex));
    if (!device.isValid())
        return tr("No device is paired with that fingerprint.");
    HubRelayLink *link = relayLink();
    const QString notStarted = tr("Could not start connecting to %1.").arg(device.name);
    if (!link)
        return notStarted;
    mRuxo->disconnectPort();
    // Recorded before open(), because onLinkUp() reads it when the link reports that it has
    // opened.
    mConnectAsFriend = device.isFriend;
    mRuxo->links()->select(link);
    if (!link->open(device, mIdentity))
        return notStarted;
    mRuxo->emitStatusMessage(tr("Looking for %1 at %2...").arg(device.name, device.relayHost), true);
    return {};
}

void RelayHub::onLinkUp()
{
    // The state is updated before the signal goes out, so a slot that asks isHubRelayConnected()
    // already gets the new answer.
    mLinkOpen = true;
    mRuxo->setHubFriend(mConnectAsFriend);
    Q_EMIT hubRelayConnectedChanged(true);
    if (mConnectAsFriend) {
        mRuxo->emitStatusMessage(
            tr("Connected as a friend: settings can be changed, firmware, scripts and packages cannot."),
            true);
    }
}

void RelayHub::onLinkDown()
{
    mLinkOpen = false;
    // Cleared with the link, so that a later connection of another kind does not start out marked
    // as a friend's.
    mRuxo->setHubFriend(false);
    Q_EMIT hubRelayConnectedChanged(false);
}

void RelayHub::onRefusedForFriend(int packetId)
{
    const qint64 now = mClock();
    // With a notice shown at 5000 ms, a refusal at 6000 is still swallowed (1000 <=
    // refusalQuietMs) and one at 6001 is shown. Swallowed refusals do not move the mark, so a
    // steady stream still produces a notice about once a second.
    if (mLastRefusalShownMs >= 0 && now - mLastRefusalShownMs <= refusalQuietMs)
        return;
    mLastRefusalShownMs = now;
    mRuxo->emitStatusMessage(
        tr("Not open to friends (packet %1): ask the board's owner to do this.").arg(packetId), false);
}

QVariantList RelayHub::hubPairedDevices()
{
    QVariantList list;
    // An empty list can mean either no pairings or an unusable hub; hubReadiness() tells the two
    // apart.
    if (!hubEnsureReady())
        return list;
    for (const HubPairedDevice &device : mPairings->devices()) {
        const QByteArray fingerprint = device.fingerprint();
        // The hex "fingerprint" is the key to hand back to the connect, rename and forget calls;
        // "fingerprintText" is the form for display.
        list.append(QVariantMap{
            {QStringLiteral("name"), device.name},
            {QStringLiteral("fingerprint"), QString::fromLatin1(fingerprint.toHex())},
            {QStringLiteral("fingerprintText"), HubPairing::fingerprintText(fingerprint)},
            {QStringLiteral("relayHost"), device.relayHost},
            {QStringLiteral("relayPort"), device.relayPort},
            {QStringLiteral("friend"), device.isFriend},
        });
    }
    return list;
}

QString RelayHub::hubForgetDevice(const QString &fingerprintHex)
{
    QString why;
    if (!hubEnsureReady(&why))
        return why;
    // Looked up first so that an unknown fingerprint gets its own text, which leaves a false from
    // remove() to be reported as a list that could not be saved.
    if (!mPairings->find(fingerprintBytes(fingerprintHex)).isValid())
        return tr("No device is paired with that fingerprint.");
    if (!mPairings->remove(fingerprintBytes(fingerprintHex)))
        return listNotSaved();
    mRuxo->emitStatusMessage(
        tr("Forgotten on this computer. The device still has this tool in its own list."), true);
    return {};
}

QString RelayHub::hubRenameDevice(const QString &fingerprintHex, const QString &name)
{
    QString why;
    if (!hubEnsureReady(&why))
        return why;
    const QString newName = name.trimmed();
    const QByteArray fingerprint = fingerprintBytes(fingerprintHex);
    // A copy of the stored record: certificate, secret, relay and friend flag are carried over
    // unchanged when it replaces the old one below.
    HubPairedDevice device = mPairings->find(fingerprint);
    if (newName.isEmpty())
        return tr("A paired device needs a name.");
    if (!device.isValid())
        return tr("No device is paired with that fingerprint.");
    for (const HubPairedDevice &other : mPairings->devices()) {
        // The fingerprint test lets a device keep its own name. The comparison is case-sensitive
        // and made after trimming, so "Bench" and "bench" may coexist, but " Bench " clashes with
        // "Bench". mainLinkKey() is built from the name, so two devices sharing one would share a
        // key.
        if (other.name == newName && other.fingerprint() != fingerprint)
            return tr("Another paired device is already called %1.").arg(newName);
    }
    device.name = newName;
    return mPairings->addOrReplace(device) ? QString() : listNotSaved();
}

QString RelayHub::listNotSaved()
{
    return tr("The list of paired devices at %1 could not be saved.").arg(HubPairings::filePath());
}

QString RelayHub::hubIdentityFingerprint()
{
    return hubEnsureReady() ? mIdentity->fingerprintText() : QString();
}

QString RelayHub::hubIdentityCheckCode()
{
    return hubEnsureReady() ? HubPairing::checkCode(HubPairing::certFingerprint(mIdentity->certPem()))
                            : QString();
}

QString RelayHub::hubFriendId()
{
    return hubEnsureReady() ? HubPairing::friendIdText(mIdentity->certPem()) : QString();
}

// Goes through the same steps as hubIdentityCheckCode(), from certificate to fingerprint to code,
// so an ID that arrived intact gives the code its sender sees. It needs no identity or store here,
// hence no hubEnsureReady(); text that does not parse gives an empty string.
QString RelayHub::hubFriendIdCheckCode(const QString &text) const
{
    const QByteArray pem = HubPairing::parseFriendId(text);
    return pem.isEmpty() ? QString() : HubPairing::checkCode(HubPairing::certFingerprint(pem));
}

// Stores nothing, and leaves the invite's secret out of the map. The map is empty when the text is
// not an invite.
QVariantMap RelayHub::hubPreviewInvite(const QString &text) const
{
    const HubInvite invite = HubPairing::parseInvite(text);
    if (!invite.isValid())
        return {};
    return QVariantMap{
        {QStringLiteral("name"), invite.name},
        {QStringLiteral("relayHost"), invite.relayHost},
        {QStringLiteral("relayPort"), invite.relayPort},
        {QStringLiteral("checkCode"), HubPairing::checkCode(HubPairing::certFingerprint(invite.cert))},
    };
}

QString RelayHub::hubAcceptInvite(const QString &text, const QString &name)
{
    QString why;
    if (!hubEnsureReady(&why))
        return why;
    const HubInvite invite = HubPairing::parseInvite(text);
    if (!invite.isValid())
        return tr("That is not an invite. Ask for it again, and copy all of it.");
    HubPairedDevice device;
    // A name of nothing but spaces counts as none, and the invite's own name is used.
    device.name = name.trimmed().isEmpty() ? invite.name : name.trimmed();
    device.cert = invite.cert;
    device.secret = invite.secret;
    device.relayHost = invite.relayHost;
    device.relayPort = invite.relayPort;
    device.isFriend = true;

    const HubPairedDevice stored = mPairings->find(device.fingerprint());
    // An owner's record must not be replaced by a friend's for the same board, as that would
    // reduce the rights this installation connects with. A stored friend record passes, so a fresh
    // invite can replace an older one.
    if (stored.isValid() && !stored.isFriend)
        return tr("You are already paired with %1 as its owner.").arg(stored.name);
    if (device.isValid() && mPairings->addOrReplace(device)) {
        // Read back from the store, so the message gives the name the record is actually kept
        // under.
        const QString storedName = mPairings->find(device.fingerprint()).name;
        mRuxo->emitStatusMessage(tr("You can now connect to %1 through the hub.").arg(storedName), true);
        return {};
    }
    return tr("The invite could not be saved.");
}

bool RelayHub::isHubFriend() const
{
    return mRuxo->isHubFriend();
}

// A text identifying the connection in use: "hub:Bench" for a relay link to a device named Bench,
// "tcp:" with server and port for a TCP link, and empty for other kinds or no connection. The TCP
// parts come from the last remembered server, not from the link itself.
QString RelayHub::mainLinkKey() const
{
    if (mLinkOpen && mLink)
        return QStringLiteral("hub:") + mLink->deviceName();
    if (mRuxo->isPortConnected() && mRuxo->currentLinkKind() == Link::KindTcp)
        return QStringLiteral("tcp:%1:%2")
            .arg(mRuxo->rememberedLinks()->getLastTcpServer())
            .arg(mRuxo->rememberedLinks()->getLastTcpPort());
    return {};
}

// The board takes provisioning only from a device in hand: the link is
// local when nothing forwards over CAN, the relay link is closed and the
// link is a serial port, Bluetooth LE or the simulated controller.
bool RelayHub::isLocalLink() const
{
    if (mRuxo->commands()->getSendCan() || mLinkOpen)
        return false;
    const Link::Kind kind = mRuxo->currentLinkKind();
    return kind == Link::KindSerial || kind == Link::KindBle || kind == Link::KindVirtual;
}

// An owner may also manage the board through the relay.
bool RelayHub::reachesBoardAsOwner() const
{
    if (mRuxo->commands()->getSendCan())
        return false;
    // A friend on the relay fails both halves: the first because of the friend flag, the second
    // because isLocalLink() is false while mLinkOpen is set.
    return (mLinkOpen && !mRuxo->isHubFriend()) || isLocalLink();
}

// Limited mode lets provisioning through only when the firmware listed it.
bool RelayHub::canSendProvisioning() const
{
    const Commands *commands = mRuxo->commands();
    return !commands->isLimitedMode() ||
           commands->getLimitedCompatibilityCommands().contains(COMM_HUB_PROVISION);
}

HubPairingSession *RelayHub::hubSession()
{
    // The early return also keeps the connections below from being made twice, which would deliver
    // each reply and each refusal twice.
    if (mSession)
        return mSession;
    mSession = new HubPairingSession(this);
    connect(mSession, &HubPairingSession::progress, this, &RelayHub::hubPairingProgress);
    connect(mSession, &HubPairingSession::finished, this, &RelayHub::hubPairingFinished);
    connect(mSession, &HubPairingSession::inviteReady, this, &RelayHub::hubInviteReady);
    connect(mSession, &HubPairingSession::paired, mDeviceSetup, &HubDeviceSetup::enable);
    // Made before any dialogue starts, so this sees a dialogue's last reply
    // while the dialogue still runs, and leaves it to the dialogue.
    connect(mRuxo->commands(), &Commands::hubProvisionRx, this, &RelayHub::hubProvisionReply);
    connect(mRuxo->commands(), &Commands::printReceived, this, &RelayHub::onPrint);
    return mSession;
}

QString RelayHub::hubStartPairing(const QString &name, const QString &relayHost, int relayPort,
                                  bool regenerate)
{
    QString refusal;
    if (!hubEnsureReady(&refusal))
        return refusal;
    // The first matching reason wins, so the order matters: an open relay link would also fail
    // isLocalLink(), and is tested before it to get the text that speaks of the hub.
    if (!mRuxo->isPortConnected()) {
        refusal = tr("Connect to the device first, over USB or Bluetooth.");
    } else if (mLinkOpen) {
        refusal =
            tr("Pairing has to happen over a local connection -- USB or Bluetooth -- not through the hub. "
               "Connect the device directly and try again.");
    } else if (!isLocalLink()) {
        refusal =
            tr("The board takes this only from a device in hand, not over WiFi, its access point or CAN. "
               "Pair over USB or Bluetooth.");
    } else if (!canSendProvisioning()) {
        refusal =
            tr("This firmware is running in limited mode and did not list the pairing command as supported, "
               "so it cannot be paired.");
    }
    if (!refusal.isEmpty())
        return refusal;
    if (isHubPairing())
        return alreadyPairing();
    // The session gets the store as a plain pointer. RelayHub keeps ownership, and
    // hubEnsureReady() creates the store just once, so later loads do not replace the object
    // behind it.
    return hubSession()->start(mRuxo->commands(), mIdentity, mPairings.get(), name, relayHost, relayPort,
                               regenerate)
               ? QString()
               : tr("The pairing could not be started.");
}

QString RelayHub::alreadyPairing()
{
    return tr("A pairing or an invite is already under way.");
}

void RelayHub::hubCancelPairing()
{
    // Without a session there is nothing to cancel, and none is made for the purpose.
    if (mSession)
        mSession->cancel();
}

bool RelayHub::isHubPairing() const
{
    return mSession && mSession->isRunning();
}

QString RelayHub::hubStartInvite(const QString &friendIdText, const QString &name, const QString &relayHost,
                                 int relayPort)
{
    QString refusal;
    if (!hubEnsureReady(&refusal))
        return refusal;
    // Parsed before the connection is looked at, so a badly copied ID is reported even with no
    // board connected.
    const QByteArray friendPem = HubPairing::parseFriendId(friendIdText);
    if (friendPem.isEmpty()) {
        refusal = tr("That is not a friend ID. Ask your friend to copy it again from their app, all of it.");
    } else if (mLinkOpen && mRuxo->isHubFriend()) {
        refusal = FriendRights::refusal(FriendRights::OwnerOnly::Invites);
    } else if (!mRuxo->isPortConnected()) {
        refusal = tr("Connect to the board first.");
    } else if (!reachesBoardAsOwner()) {
        refusal =
            tr("The board takes invites only from a device in hand or from its owner through the hub, not "
               "over WiFi, its access point or CAN. Connect over USB or Bluetooth, or through the hub.");
    } else if (!canSendProvisioning()) {
        refusal =
            tr("This firmware is running in limited mode and did not list the pairing command as supported.");
    }
    if (!refusal.isEmpty())
        return refusal;
    if (isHubPairing())
        return alreadyPairing();
    return hubSession()->startInvite(mRuxo->commands(), friendPem, name, relayHost, relayPort)
               ? QString()
               : tr("The invite could not be started.");
}

void RelayHub::hubRequestToolList()
{
    QString why;
    if (!hubEnsureReady(&why) || !mRuxo->isPortConnected()) {
        // Failures to ask go out through the same signal as the board's answer, so a page has one
        // place to handle both. An explanation from hubEnsureReady() takes precedence over the
        // missing connection.
        Q_EMIT hubToolListRx({}, false, why.isEmpty() ? notConnected() : why);
        return;
    }
    // Called for its wiring: hubProvisionReply() and onPrint() are connected in there, and without
    // them the board's answer would go unseen.
    hubSession();
    // The flag is set before sending, so an answer that came during the send would still find it
    // set and end the wait properly.
    awaitToolAnswer(mToolListAsked);
    mRuxo->commands()->sendHubProvision(HubPairing::requestListTools());
}

void RelayHub::hubRemoveTool(const QString &fingerprintHex)
{
    const QByteArray fingerprint = fingerprintBytes(fingerprintHex);
    QString why;
    // A tool's fingerprint is 32 bytes, or 64 hex digits. As fromHex() skips stray characters, a
    // mistyped or cut-off text shows up here as a wrong size.
    if (!hubEnsureReady(&why) || !mRuxo->isPortConnected() || fingerprint.size() != 32) {
        Q_EMIT hubToolRemoved(false, !why.isEmpty()              ? why
                                     : !mRuxo->isPortConnected() ? notConnected()
                                                                 : tr("That is not a tool's fingerprint."));
        return;
    }
    if (!reachesBoardAsOwner()) {
        Q_EMIT hubToolRemoved(
            false,
            tr("The board removes tools only for a device in hand or its owner through the hub, not over "
               "WiFi, "
               "its access point or CAN. Connect over USB or Bluetooth, or through the hub."));
        return;
    }
    hubSession();
    awaitToolAnswer(mToolRemovalAsked);
    mRuxo->commands()->sendHubProvision(HubPairing::requestRemoveTool(fingerprint));
}

// `asked` is the flag of the request being sent. start() restarts a running timer, so both
// requests share the later deadline: a list asked for at 0 ms and a removal at 3000 both expire at
// 8000, not the list at 5000.
void RelayHub::awaitToolAnswer(bool &asked)
{
    asked = true;
    mToolWait->start();
}

void RelayHub::toolAnswered(bool &asked)
{
    asked = false;
    // The timer runs on while the other request is still open: a list that arrives during a
    // pending removal must not cancel the removal's time limit.
    if (!mToolListAsked && !mToolRemovalAsked)
        mToolWait->stop();
}

// A board that does not answer is said to: a silent board's list is not an
// empty one, and a removal it did not confirm is not done.
void RelayHub::toolAnswerWaitExpired()
{
    // Needed when this is called directly rather than by the timer, which would otherwise still be
    // running and fire later.
    mToolWait->stop();
    // The flag is cleared before the signal, so a slot that repeats the same request at once keeps
    // the flag it has just set. Clearing it afterwards would lose that request.
    if (std::exchange(mToolRemovalAsked, false))
        Q_EMIT hubToolRemoved(false, tr("The board did not answer."));
    if (std::exchange(mToolListAsked, false))
        Q_EMIT hubToolListRx({}, false,
                             tr("The board did not answer. Firmware older than friend invites will not."));
}

void RelayHub::hubProvisionReply(const QByteArray &payload)
{
    // While a dialogue runs, replies belong to it. The empty test protects the read of the first
    // byte, which names the request being answered.
    if (isHubPairing() || payload.isEmpty())
        return;
    // Plain char may be signed, in which case a byte of 0x80 or more would turn negative and match
    // no case; the cast prevents that.
    switch (uchar(payload.at(0))) {
    case HUB_PROV_REMOVE_TOOL:
        // Ended before the result is signalled, so that a slot asking again starts a new wait
        // which this call does not then stop.
        toolAnswered(mToolRemovalAsked);
        if (HubPairing::parseAck(payload, HUB_PROV_REMOVE_TOOL))
            Q_EMIT hubToolRemoved(true, {});
        else
            Q_EMIT hubToolRemoved(false, tr("The board did not remove it. The last owner cannot be removed, "
                                            "and a friend cannot remove anyone."));
        break;
    case HUB_PROV_LIST_TOOLS: {
        toolAnswered(mToolListAsked);
        bool ok = false;
        const QList<HubToolEntry> tools = HubPairing::parseToolList(payload, &ok);
        // Empty without an identity. The isEmpty() test below then makes "isThis" false
        // throughout, instead of letting an empty value match an entry whose fingerprint is empty
        // too.
        const QByteArray own = mIdentity ? HubPairing::certFingerprint(mIdentity->certPem()) : QByteArray();
        QVariantList list;
        for (const HubToolEntry &tool : tools) {
            list.append(QVariantMap{
                {QStringLiteral("fingerprint"), QString::fromLatin1(tool.fingerprint.toHex())},
                {QStringLiteral("fingerprintText"), HubPairing::fingerprintText(tool.fingerprint)},
                {QStringLiteral("checkCode"), HubPairing::checkCode(tool.fingerprint)},
                {QStringLiteral("isFriend"), tool.isFriend},
                {QStringLiteral("isThis"), !own.isEmpty() && tool.fingerprint == own},
            });
        }
        // `ok` has to be read along with the list, since an empty list alone does not tell a board
        // with no entries from an unreadable answer.
        Q_EMIT hubToolListRx(list, ok, ok ? QString() : tr("The board's list could not be read."));
        break;
    }
    default:
        break;
    }
}

// The board prints "hub_prov: ... refused on this link" when it takes no
// provisioning over the link in use.
void RelayHub::onPrint(const QString &line)
{
    // Matched by its beginning and a phrase within, because the words between them can differ.
    if (!line.startsWith(QLatin1String("hub_prov:")) || !line.contains(QLatin1String("refused on this link")))
        return;
    const QString text =
        tr("The board takes this only from a device in hand, not over WiFi, its access point or "
           "CAN. Pair over USB or Bluetooth.");
    // A running dialogue is told instead of the page and ends with this text as its own outcome.
    // mSession cannot be null here, as isHubPairing() tests it.
    if (isHubPairing()) {
        mSession->refuse(text);
        return;
    }
    // The refusal is the board's answer to what it was asked.
    toolAnswered(mToolListAsked);
    // The printed line does not say which request it refuses, so both waits end, and the single
    // signal below stands for either.
    toolAnswered(mToolRemovalAsked);
    Q_EMIT hubProvisionRefused(text);
}

QString RelayHub::notConnected()
{
    return tr("Not connected to a board.");
}
