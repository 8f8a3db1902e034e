/*
 * Runs a session with a controller: it creates the links, the packet and command layers and the
 * helpers, and connects their signals. Received bytes go from mLinks to mPacket, whose payloads
 * reach the bridges and then mCommands; requests take the way back. The link timer polls the
 * links, drives the firmware handshake and announces link changes; it stops when
 * linkTimerHasWork() finds nothing to do, so an event that makes work must call wakeLinkTimer().
 * mFwRx tells whether the handshake succeeded, and mConnectionCounter with the CAN target
 * identifies the board a configuration came from.
 */
#include "ruxointerface.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "config/migration/cyclabels.h"
#include "links/blelink.h"
#include "links/bleuart.h"
#include "links/linkmanager.h"
#include "links/tcplink.h"
#include "links/tcpserversimple.h"
#include "links/udplink.h"
#include "protocol/packet.h"
#include "protocol/signalwait.h"
#include "session/blepairings.h"
#include "session/bridges.h"
#include "session/canforwarding.h"
#include "session/configbackups.h"
#include "session/configcache.h"
#include "session/devicecontent.h"
#include "session/firmwarehandshake.h"
#include "session/firmwareprobe.h"
#include "session/firmwareuploader.h"
#include "session/framesilence.h"
#include "session/latestvalues.h"
#include "session/layoutresolver.h"
#include "session/limitprofiles.h"
#include "session/parametersetloader.h"
#include "session/preferences.h"
#include "session/releaseserver.h"
#include "session/rememberedlinks.h"
#include "session/sessionlog.h"
#include "session/settingsmigration.h"
#include "session/speedsources.h"
#include "session/updateservice.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QStandardPaths>
#include <QTimer>

// What the handshake and the CAN forwarding see of the session.
class RuxoInterface::Seams final : public FirmwareHandshake::Seam,
                                   public CanForwarding::Seam,
                                   public DeviceContent::Seam
{
public:
    // Keeps a reference and looks the session's members up at each call. It can therefore be made
    // before the probe, the handshake and the content reader exist, as long as nobody calls the
    // methods that need them until the constructor has made them.
    explicit Seams(RuxoInterface &session)
        : mSession(session)
    {
    }

    bool fwReceived() const override { return mSession.fwRx(); }
    void setFwReceived(bool received) override { mSession.updateFwRx(received); }
    bool targetHeldByProcedure() const override { return mSession.isIgnoringCanChanges(); }
    void disconnectLink() override { mSession.disconnectPort(); }
    Link::Kind linkKind() const override { return mSession.currentLinkKind(); }
    bool uploadRunning() const override { return mSession.fwUploadEntered() || mSession.fwUploadRunning(); }
    bool probeFirmware(FW_RX_PARAMS *params, int canId, int timeoutMs) override
    {
        return mSession.mProbe->getFwVersionBlockingCan(params, canId, timeoutMs);
    }
    bool isLinkUp() const override { return mSession.isPortConnected(); }
    FW_RX_PARAMS handshakeFirmware() const override { return mSession.mHandshake->lastParams(); }
    void readDeviceContent(const FW_RX_PARAMS &params, int connection) override
    {
        mSession.mContent->read(params, connection);
    }
    int connectionCount() const override { return mSession.connectionCounter(); }
    bool loadQmlOnConnect() const override { return mSession.mPrefs.loadQmlUiOnConnect; }
    QString cachedCustomValues(const QString &uuid, int index) const override
    {
        // Without a uuid there is no board to look up, so the path is empty instead of naming a
        // folder shared by unnamed boards.
        return uuid.isEmpty() ? QString()
                              : ConfigCache::folderFor(uuid) + QStringLiteral("/custom_%1.xml").arg(index);
    }

private:
    RuxoInterface &mSession;
};

RuxoInterface::RtLogFactory &RuxoInterface::rtLogFactory()
{
    // A static inside the function is built on first use, so a factory can be installed before any
    // session exists. It is shared by the whole process, and a session asks for it just once, in
    // its constructor; installing one later does not affect sessions already made.
    static RtLogFactory factory;
    return factory;
}

void RuxoInterface::setRtLogFactory(RtLogFactory factory)
{
    rtLogFactory() = std::move(factory);
}

RuxoInterface::RideLogFactory &RuxoInterface::rideLogFactory()
{
    static RideLogFactory factory;
    return factory;
}

void RuxoInterface::setRideLogFactory(RideLogFactory factory)
{
    rideLogFactory() = std::move(factory);
}

// The steps follow the dependencies: helpers receive plain pointers to objects made before them,
// so moving a step up can hand over a pointer that is not set yet. Lambdas read the members when
// they run and may name helpers that are made further down.
RuxoInterface::RuxoInterface(QObject *parent)
    : QObject(parent)
    , mMcConfig(new ConfigParams(this))
    , mAppConfig(new ConfigParams(this))
    , mInfoConfig(new ConfigParams(this))
    , mFwConfig(new ConfigParams(this))
    , mPacket(new Packet(this))
    , mCommands(new Commands(this))
    , mLinkTimer(new QTimer(this))
    , mLinks(new LinkManager(mSettings, this))
    , mTcpLink(new TcpLink)
    , mHubLink(new TcpHubLink)
    , mUdpLink(new UdpLink)
    , mSeams(std::make_unique<Seams>(*this))
    , mMigration(std::make_unique<ConfigMigration>())
{
    registerValueRecordMetaTypes();
    connect(this, &RuxoInterface::configurationChanged, this, &RuxoInterface::applyCycLabels);
    mMigration->setStorageDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                              QStringLiteral("/config_migration"));
    mLinkTimer->setObjectName(QStringLiteral("linkTimer"));
    mLinkTimer->setInterval(linkTimerIntervalMs);
    mLinkTimer->setTimerType(Qt::PreciseTimer);
    mLinkTimer->start(); // no link yet

    // The store holds hub passwords: owner-only before anything is written.
    SessionSettings::prepareStore(mSettings);
    mPrefs.load(mSettings);

    mLinks->add(mTcpLink);
    mLinks->add(mHubLink);
    mLinks->add(mUdpLink);
    // Must precede RememberedLinks, which gets the pointer to the Bluetooth link by value.
    setUpBle();
    mRemembered = new RememberedLinks(
        {mTcpLink, mUdpLink, mHubLink, mBleLink}, mPrefs, [this] { return storeSettings(); }, this);
    connect(mHubLink, &Link::opened, mRemembered, &RememberedLinks::rememberHubDevice);
    setUpPreferences();
    connect(mLinks, &LinkManager::received, mPacket, &Packet::processData);
    FrameSilence::follow(mLinks, mPacket);
    connect(mLinks, &LinkManager::opened, this, &RuxoInterface::onLinkOpened);
    connect(mLinks, &LinkManager::closed, this, &RuxoInterface::onLinkClosed);
    connect(mLinks, &LinkManager::failed, this, [this](const QString &message) {
        Q_EMIT statusMessage(message, false);
        // A failed attempt drops the handshake state, and the timer has to run again because a
        // session without a link counts as having work.
        updateFwRx(false);
        wakeLinkTimer();
    });

    mSets = new ParameterSetLoader(mMcConfig, mAppConfig, mInfoConfig, this);
    connect(mSets, &ParameterSetLoader::setsReplaced, this, &RuxoInterface::configurationChanged);
    connect(mSets, &ParameterSetLoader::messageDialog, this, &RuxoInterface::messageDialog);
    mCan = new CanForwarding(*mSeams, mCommands, this);
    mHandshake = new FirmwareHandshake(*mSeams, mCommands, mSets, mFwConfig, mPrefs, this);
    connect(mHandshake, &FirmwareHandshake::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mHandshake, &FirmwareHandshake::messageDialog, this, &RuxoInterface::messageDialog);
    mProbe = std::make_unique<FirmwareProbe>(mCommands, mHandshake, mCan);
    mResolver = new LayoutResolver(mSets, this);
    connect(mResolver, &LayoutResolver::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mResolver, &LayoutResolver::messageDialog, this, &RuxoInterface::messageDialog);
    mSpeed = new SpeedSources(mPrefs, this);
    mLatest = new LatestValues(mCommands, this);
    connect(mSpeed, &SpeedSources::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mCommands, &Commands::customAppDataReceived, mSpeed, &SpeedSources::takeCustomAppData);
    // Calling an empty std::function throws, so a session without an installed factory goes
    // without a log.
    if (rtLogFactory())
        mRtLog = rtLogFactory()(this);
    setUpReleases();
    if (rideLogFactory())
        mRideLog = rideLogFactory()(this);
    // Asked when the handshake is about to read the configurations the
    // migration check compares.
    mHandshake->migrationPending = [this](const QString &key) {
        // mSettingsMigration is made later, in setUpFamilies(). That works because the handshake
        // asks this when it runs, not while it is being set up.
        const bool pending = mMigration->pending(key);
        if (pending)
            mSettingsMigration->readsStarting();
        return pending;
    };
    mContent = new DeviceContent(*mSeams, mCommands, this);
    setUpDeviceContent();
    setUpFamilies();
    setUpConfigCache();
    // After the cache's handlers, which note where a set's values came from.
    mConfigReads = new ConfigReads(this);

    mCommands->setAppConfig(mAppConfig);
    mCommands->setMcConfig(mMcConfig);
    mCommands->setConfigResolver(
        [this](bool isMc, unsigned int signature) { mResolver->resolve(isMc, signature); });

    connect(mLinkTimer, &QTimer::timeout, this, &RuxoInterface::timerSlot);
    // Another controller on the bus gets a handshake of its own.
    connect(mCommands, &Commands::sendTargetChanged, this, &RuxoInterface::wakeLinkTimer);
    // A reply handled where it arrived may wait for the next reply (the
    // handshake reads the board's content): the link is polled meanwhile.
    connect(mLinks, &LinkManager::receivingChanged, this, [this](bool receiving) {
        // The timer runs for as long as a reply is being handled, then stops unless something else
        // still needs it.
        if (receiving)
            wakeLinkTimer();
        else if (!linkTimerHasWork())
            mLinkTimer->stop();
    });
    connect(mPacket, &Packet::dataToSend, mLinks, &LinkManager::write);
    // The bridges hear every payload before the command layer decodes it.
    setUpBridges();
    // Direct connections are served in the order they were made, so this line has to stay below
    // setUpBridges().
    connect(mPacket, &Packet::packetReceived, mCommands, &Commands::processPacket);
    connect(mCommands, &Commands::dataToSend, mPacket, &Packet::sendPacket);
    connect(mCommands, &Commands::sendBurst, mLinks, &LinkManager::holdWrites);
    connect(mCommands, &Commands::fwVersionReceived, this, &RuxoInterface::fwVersionReceived);
    connect(mCommands, &Commands::mcConfigWriteSent, mResolver, &LayoutResolver::checkWrittenConfiguration);
    connect(mCommands, &Commands::deserializeConfigFailed, this, [this](bool isMc, bool isApp) {
        // One report per connection is enough, since several replies can fail for the same reason.
        // linkTimerLinkChange() clears the flag when the link has ended.
        if (mDeserializeFailed)
            return;
        mDeserializeFailed = true;
        mResolver->reportDeserializeFailure(isMc, isApp);
    });
}

// The body runs before the members and child objects are destroyed, so the log can still be closed
// and the settings still be written from the live record.
RuxoInterface::~RuxoInterface()
{
    if (mRtLog)
        mRtLog->close();
    storeSettings();
    ReplyWait::setLinkUp(mCommands, true); // forgets this command layer
}

// ---------------------------------------------------------------- links

void RuxoInterface::connectTcp(const QString &server, int port)
{
    // The link is selected before it opens, so that its first signals already come from the
    // selected link. The port must fit 16 bits: the cast keeps the low ones, and 65537 would
    // become 1.
    mLinks->select(mTcpLink);
    mTcpLink->open(server, quint16(port));
}

void RuxoInterface::connectTcpHub(const QString &server, int port, const QString &id, const QString &pass)
{
    // Checked before any link is selected, so refused credentials leave the current connection
    // untouched.
    const QString refused = TcpHubLink::credentialError(id, pass);
    if (!refused.isEmpty()) {
        Q_EMIT messageDialog(tr("Connect to hub"), refused, false, false);
        return;
    }
    const TcpHubLink::Target target{server, quint16(port), id, pass};
    // The hub link is still given the target, which keeps the hub's server on offer in the connect
    // screen while the traffic runs over the TCP link.
    if (id.isEmpty()) {
        // Without a device id the hub is a plain TCP peer; the last direct
        // server and port stay what they were.
        mHubLink->setTarget(target);
        mLinks->select(mTcpLink);
        mTcpLink->connectTo(server, quint16(port));
        return;
    }
    mLinks->select(mHubLink);
    mHubLink->open(target);
}

void RuxoInterface::connectUdp(const QString &server, int port)
{
    // Shared by both ways below: a literal address opens at once, a name when its lookup is done.
    // The link is selected inside, so a running connection is kept until there is an address to
    // open.
    const auto openTo = [this, port](const QHostAddress &address) {
        if (address.isNull())
            return; // unresolvable: the previous link stays as it was
        mLinks->select(mUdpLink);
        mUdpLink->open(address, quint16(port));
    };

    const QHostAddress address(server);
    // QHostAddress is null for text that is not a literal IP address, which is how a host name is
    // told apart.
    if (!address.isNull()) {
        openTo(address);
        return;
    }
    // Look the name up in the background so the interface never freezes.
    QHostInfo::lookupHost(server, this, [openTo](const QHostInfo &info) {
        // The first address found is used. A failed lookup has none and passes a null address,
        // which openTo() ignores. Passing `this` to lookupHost() drops the callback if the session
        // is gone by then.
        openTo(info.addresses().isEmpty() ? QHostAddress() : info.addresses().constFirst());
    });
}

void RuxoInterface::connectVirtual()
{
    // The old link is closed first, even if it then turns out that there is no simulated
    // controller to open.
    if (isPortConnected())
        disconnectPort();
    if (!mLinks->reopen(Link::KindVirtual)) {
        Q_EMIT messageDialog(tr("Simulated controller"), tr("This build has no simulated controller."), false,
                             false);
    }
}

bool RuxoInterface::connectSerial(const QString &, int)
{
    // The arguments are accepted so that the pages can call this in every build; the answer is a
    // dialog and false.
    Q_EMIT messageDialog(tr("Connect serial"),
                         tr("Serial port support is not enabled in this build of Brindlow Tool."), false,
                         false);
    return false;
}

bool RuxoInterface::connectCANbus(const QString &, const QString &, int)
{
    Q_EMIT messageDialog(tr("Connect serial"),
                         tr("CAN bus support is not enabled in this build of Brindlow Tool."), false, false);
    return false;
}

bool RuxoInterface::reconnectLastPort()
{
    if (mLinks->reopenLast())
        return true;
    // For a foreign kind the method returns false without the dialog, since asking for a first
    // manual connection would not fit there.
    if (!LinkManager::isForeignKind(mLinks->lastKind())) {
        Q_EMIT messageDialog(tr("Reconnect"),
                             tr("Please specify the connection manually the first time you are connecting."),
                             false, false);
    }
    return false;
}

bool RuxoInterface::autoconnect()
{
    // Reports a finished search without trying any port, so that a page waiting for these signals
    // does not wait forever.
    Q_EMIT autoConnectProgressUpdated(1.0, true);
    Q_EMIT autoConnectFinished();
    return false;
}

void RuxoInterface::disconnectPort()
{
    // The counter has to differ between connections, not to run without gaps. It may move again
    // when the closing link reports through onLinkClosed(). Reads bound to the old number stop
    // either way.
    ++mConnectionCounter;
    mLinks->close();
    mFwRequestsUnanswered = 0;
    wakeLinkTimer();
}

bool RuxoInterface::isPortConnected() const
{
    return mLinks->isUp();
}

Link::Kind RuxoInterface::currentLinkKind() const
{
    return mLinks->openKind();
}

int RuxoInterface::connectionType() const
{
    return mLinks->lastKind();
}

QString RuxoInterface::getConnectedPortName() const
{
    if (!isPortConnected())
        return tr("Not connected");
    QString text = mLinks->selected()->description();
    if (mCommands->isLimitedMode())
        text += tr(", limited mode");
    return text;
}

// A connection is counted when a link opens or closes, as it happens: a
// board that drops and the next one that opens between two link timer ticks
// are two connections, and reads bound to the first stop.
void RuxoInterface::onLinkOpened()
{
    ++mConnectionCounter;
    // Opened over a link the timer saw up: the previous link ended unseen.
    mLinkEndedSinceTick = mLinkEndedSinceTick || mLastLinkUp;
    // Tells linkTimerLinkChange() that this change is already counted.
    mLinkEventSinceTick = true;
    mContent->linkChanged();
    wakeLinkTimer();
    ReplyWait::setLinkUp(mCommands, true);
    // The link manager has put the kind and the target into the store.
    if (!SessionSettings::sync(mSettings))
        reportSettingsNotSaved();
    // Comes after the counter has moved. It empties the handshake's key, so configuration replies
    // are not credited to the new board until its own handshake is accepted, and it keeps the
    // timer asking for the firmware version.
    updateFwRx(false);
}

void RuxoInterface::onLinkClosed()
{
    ++mConnectionCounter;
    mLinkEndedSinceTick = true;
    mLinkEventSinceTick = true;
    mContent->linkChanged();
    wakeLinkTimer();
    ReplyWait::setLinkUp(mCommands, false);
    mCommands->forgetRequests();
    updateFwRx(false);
    // An override held across the drop would keep the next connection from
    // its handshake.
    mCan->endAll();
}

// ---------------------------------------------------------------- link timer

void RuxoInterface::timerSlot()
{
    // Polled first, so that a version reply already waiting in the link can be handled before the
    // handshake step counts one more unanswered request.
    mLinks->poll();

    // While changes are ignored, the remembered target is not updated either. If a procedure moves
    // from controller 5 to 9 and back to 5, the next regular tick sees no change; if it ends on 9,
    // that tick starts a new handshake.
    if (!mCan->ignoringChanges()) {
        if (isPortConnected())
            linkTimerHandshakeStep();
        else {
            updateFwRx(false);
            mFwRequestsUnanswered = 0;
        }
        mLastSendCan = mCommands->getSendCan();
        mLastCanId = mCommands->getCanSendId();
    }

    // The relay may close the port after a finished upload. Running it before the link check lets
    // the same tick announce the closed link.
    linkTimerUploadRelay();
    linkTimerLinkChange();

    if (linkTimerHasWork())
        wakeLinkTimer();
    else
        mLinkTimer->stop();
}

// Has to cover all that timerSlot() does: a case missing here lets the timer stop with that work
// undone until some other event wakes it.
bool RuxoInterface::linkTimerHasWork() const
{
    const bool up = isPortConnected();
    // Without a link each tick keeps the session's state reset.
    if (!up || up != mLastLinkUp || mLinkEndedSinceTick)
        return true;
    if (fwUploadEntered() || fwUploadRunning() || mUploadWasRunning || mLinks->receiving())
        return true;
    // The handshake asks for the firmware version until it is answered, and
    // the bytes a link still holds are polled meanwhile.
    if (!mFwRx)
        return true;
    if (mCan->ignoringChanges())
        return false; // a change of target is looked at when the override ends
    const bool sendCan = mCommands->getSendCan();
    // The CAN id counts only while forwarding is on. With forwarding off, going from id 5 to 9
    // still addresses the connected board and is no change.
    return sendCan != mLastSendCan || (sendCan && mCommands->getCanSendId() != mLastCanId);
}

// An event that gives the link timer work: the link came or went, the
// forwarding target or the handshake's state changed, an upload started.
void RuxoInterface::wakeLinkTimer()
{
    // Starting an active timer would begin its interval anew, and frequent events could then put
    // off the tick again and again.
    if (!mLinkTimer->isActive())
        mLinkTimer->start();
}

void RuxoInterface::linkTimerHandshakeStep()
{
    const bool sendCan = mCommands->getSendCan();
    if (sendCan != mLastSendCan || (sendCan && mCommands->getCanSendId() != mLastCanId)) {
        // Another controller on the bus: it gets a handshake of its own.
        updateFwRx(false);
        mFwRequestsUnanswered = 0;
    }

    // The count also runs on after the handshake succeeded, so the first request to a new target
    // comes after anything from one tick to a full period.
    if (++mTickCounter >= fwRequestEveryTicks) {
        mTickCounter = 0;
        if (!mFwRx) {
            mCommands->getFwVersion();
            ++mFwRequestsUnanswered;
        }
    }

    // A board that is erasing its flash or taking an upload may be unable to answer. Its silence
    // is not held against it, and the count starts over so that it has the full number of tries
    // afterwards.
    if (mCommands->flashEraseInFlight()) {
        mFwRequestsUnanswered = 0;
    } else if (mFwRequestsUnanswered >= fwRequestsBeforeGivingUp) {
        if (fwUploadRunning()) {
            mFwRequestsUnanswered = 0;
        } else {
            Q_EMIT statusMessage(tr("No firmware read response"), false);
            Q_EMIT messageDialog(tr("Read Firmware Version"),
                                 tr("Could not read firmware version. Make sure that the selected port "
                                    "really belongs to the RUXO. "
                                    "If you are using UART, make sure that the port is enabled, connected "
                                    "correctly (rx to tx and tx "
                                    "to rx) and uses the correct baudrate"),
                                 false, false);
            // Also resets the count, so the message appears once and not again on the next tick.
            disconnectPort();
        }
    }
}

void RuxoInterface::linkTimerUploadRelay()
{
    // While the upload runs, each tick passes its status on. The first tick after it ended finds
    // mUploadWasRunning still set, clears it and sends one closing signal with isOngoing false;
    // later ticks return at once.
    if (fwUploadRunning()) {
        mUploadWasRunning = true;
        Q_EMIT fwUploadStatus(mUploader->status(), mUploader->progress(), true);
        return;
    }
    if (!mUploadWasRunning)
        return;
    mUploadWasRunning = false;
    mFwRequestsUnanswered = 0;
    // An upload ran, so there is an uploader.
    const QString status = mUploader->status();
    // Compared with the uploader's exact, untranslated text. Changing the wording in one place
    // alone would turn a finished upload into a reported failure.
    if (status == QLatin1String("FW Upload Done")) {
        Q_EMIT fwUploadStatus(status, 1.0, false);
        // After a bootloader the link stays open, because the firmware is to be uploaded next.
        // After a firmware upload the board restarts, so the port is closed.
        if (mUploader->isBootloader()) {
            Q_EMIT messageDialog(
                QStringLiteral("Bootloader Upload"),
                QStringLiteral("Bootloader upload finished! You can now upload new firmware to the "
                               "RUXO."),
                true, false);
        } else {
            disconnectPort();
            Q_EMIT messageDialog(
                QStringLiteral("Firmware Upload"),
                QStringLiteral("Firmware upload finished! Give the RUXO around 10 seconds to apply "
                               "the firmware and reboot, then reconnect."),
                true, false);
        }
    } else {
        Q_EMIT fwUploadStatus(status, 0.0, false);
    }
}

// The link's state as the pages see it. The connection count moved already
// with the link's own signals; a link that went down and another that came
// up between two ticks still resets what belonged to the first.
void RuxoInterface::linkTimerLinkChange()
{
    // When board A drops and board B opens between two ticks, `up` and mLastLinkUp are both true.
    // The flag set by the link's signals is what still marks the change and has A's state reset.
    const bool up = isPortConnected();
    const bool changed = up != mLastLinkUp || mLinkEndedSinceTick;
    const bool ended = !up || mLinkEndedSinceTick;
    const bool counted = mLinkEventSinceTick;
    // Cleared before the work below, so that events raised by the slots of portConnectedChanged()
    // are kept for the next tick.
    mLinkEndedSinceTick = false;
    mLinkEventSinceTick = false;
    if (!changed)
        return;
    // A link that changed without telling still ends the connection.
    if (!counted)
        ++mConnectionCounter;
    mLastLinkUp = up;
    if (ended) {
        mDeserializeFailed = false;
        mPacket->resetState();
        mHandshake->linkClosed();
    }
    // The controller found live belonged to the previous connection, so it is forgotten when a
    // link opens as well as when it closes.
    mCan->forgetLiveController();
    Q_EMIT portConnectedChanged();
}

// ---------------------------------------------------------------- firmware state

bool RuxoInterface::isLimitedMode() const
{
    return mCommands->isLimitedMode();
}

// The one place where mFwRx changes. Setting it records the board's key and loads its cached
// configurations on the rise; clearing it wakes the timer for a new handshake and drops what
// belonged to the old board. Without a link it is called with false on every tick, so the clean-up
// has to bear repetition.
void RuxoInterface::updateFwRx(bool fwRx)
{
    // A new handshake can change limited mode while the firmware stays
    // received; bindings to either must hear of it.
    const bool limited = mCommands->isLimitedMode();
    const bool changed = mFwRx != fwRx || mLimitedAnnounced != limited;
    // Taken before mFwRx is overwritten. The cached configurations are loaded on this rise, not
    // when a later handshake confirms a state that already holds.
    const bool rose = fwRx && !mFwRx;
    mFwRx = fwRx;
    mLimitedAnnounced = limited;
    if (!fwRx)
        wakeLinkTimer();
    // The key is set before the cache is loaded and the signal goes out, so that slots asking
    // where a configuration came from get the new board's answer.
    handshakeTargetChanged(fwRx);
    if (rose)
        mBackups->loadCachedConfigs();
    if (changed) {
        Q_EMIT fwRxChanged(mFwRx, limited);
        // Reads the member and not the argument, because a slot of the signal may have called this
        // method again. If the state is true now, the clean-up below would wipe the new board's
        // content.
        if (mFwRx)
            return;
    } else if (mFwRx) {
        return;
    }
    // A single-parameter read that no controller answered must not narrow
    // the next controller's full read to that one parameter.
    mMcConfig->setUpdateOnly(QString());
    mAppConfig->setUpdateOnly(QString());
    mContent->clear();
    mSettingsMigration->withdrawOffer();
}

void RuxoInterface::fwVersionReceived(const FW_RX_PARAMS &params)
{
    mHandshake->run(params);
}

FW_RX_PARAMS RuxoInterface::getLastFwRxParams() const
{
    return mHandshake->lastParams();
}

QString RuxoInterface::getFirmwareNow() const
{
    return mHandshake->firmwareText();
}

bool RuxoInterface::getFwSupportsConfiguration() const
{
    return mHandshake->configurationSupported();
}

bool RuxoInterface::isBlockFwSwap() const
{
    return mHandshake->blockFwSwap();
}

void RuxoInterface::setBlockFwSwap(bool newBlockFwSwap)
{
    mHandshake->setBlockFwSwap(newBlockFwSwap);
}

QList<QPair<int, int>> RuxoInterface::supportedFirmwarePairs() const
{
    return mSets->supportedFirmwarePairs();
}

QVariantList RuxoInterface::getSupportedFirmwarePairs() const
{
    QVariantList list;
    // Each pair becomes a list of its own, as QML can index lists: (6, 5) arrives as [6, 5].
    for (const auto &pair : supportedFirmwarePairs())
        list.append(QVariant::fromValue(QVariantList{pair.first, pair.second}));
    return list;
}

QStringList RuxoInterface::getSupportedFirmwares() const
{
    QStringList texts;
    // Padding the minor keeps 6.5 and 6.50 apart: they read "6.05" and "6.50".
    for (const auto &pair : supportedFirmwarePairs())
        texts.append(QStringLiteral("%1.%2").arg(pair.first).arg(pair.second, 2, 10, QLatin1Char('0')));
    return texts;
}

// Runs whenever configurationChanged is emitted, because replaced parameter sets come with their
// own labels. It uses the firmware of the last handshake. An empty note sends no message, and a
// note counts as good news when the labels were in fact changed.
void RuxoInterface::applyCycLabels()
{
    const FW_RX_PARAMS &fw = mHandshake->lastParams();
    const CycLabels::Result result = CycLabels::apply(mAppConfig, mMcConfig, fw.hw, fw.major, fw.minor);
    mCycNote = result.note();
    if (!mCycNote.isEmpty())
        Q_EMIT statusMessage(mCycNote, result.kind == CycLabels::Relabelled);
}

// ---------------------------------------------------------------- CAN

QList<int> RuxoInterface::scanCan()
{
    return mCan->scan();
}
void RuxoInterface::canTmpOverride(bool fwdCan, int canId)
{
    mCan->beginOverride(fwdCan, canId);
}
void RuxoInterface::canTmpOverrideEnd()
{
    mCan->endOverride();
}
bool RuxoInterface::canTmpOverrideActive() const
{
    return mCan->overrideActive();
}
void RuxoInterface::ignoreCanChange(bool ignore)
{
    // While this is on, timerSlot() skips the handshake step, so a procedure can address several
    // controllers in turn without a new handshake for each. It must be switched off again, or a
    // change of target goes unnoticed.
    mCan->setIgnoreChanges(ignore);
}
bool RuxoInterface::isIgnoringCanChanges() const
{
    return mCan->ignoringChanges();
}
int RuxoInterface::liveController()
{
    return mCan->liveController();
}
QList<int> RuxoInterface::getCanDevsLast() const
{
    return mCan->lastScan();
}
QList<int> RuxoInterface::vehicleControllers(QList<QString> *names)
{
    return mCan->vehicleControllers(names);
}

// ---------------------------------------------------------------- settings

bool RuxoInterface::storeSettings()
{
    // Without a source the value is absent, not false, so that store() can tell "unknown" from
    // "dark mode off".
    const std::optional<bool> darkMode =
        mDarkModeSource ? std::optional<bool>(mDarkModeSource()) : std::nullopt;
    if (mPrefs.store(mSettings, darkMode))
        return true;
    reportSettingsNotSaved();
    return false;
}

void RuxoInterface::reportSettingsNotSaved()
{
    Q_EMIT statusMessage(tr("Could not save the settings to %1").arg(mSettings.fileName()), false);
}

// ---------------------------------------------------------------- friend sessions

bool RuxoInterface::isHubFriend() const
{
    return mCommands->isHubFriend();
}

void RuxoInterface::setHubFriend(bool isFriend)
{
    // The signal is limited to real changes, so setting the same value twice tells the pages
    // nothing new.
    if (mCommands->isHubFriend() == isFriend)
        return;
    mCommands->setHubFriend(isFriend);
    qCDebug(lcSession) << "friend session" << (isFriend ? "begins" : "ends");
    Q_EMIT hubFriendChanged(isFriend);
}

// ---------------------------------------------------------------- firmware upload seam

RuxoInterface::FirmwareUploaderFactory &RuxoInterface::firmwareUploaderFactory()
{
    static FirmwareUploaderFactory factory;
    return factory;
}

void RuxoInterface::setFirmwareUploaderFactory(FirmwareUploaderFactory factory)
{
    firmwareUploaderFactory() = std::move(factory);
}

FirmwareUploader *RuxoInterface::firmwareUploader()
{
    // Made on the first request and kept for the life of the session. Until a factory is installed
    // the result is null and the next call tries again; once an uploader exists, a new factory
    // does not replace it.
    if (!mUploader && firmwareUploaderFactory())
        mUploader.reset(firmwareUploaderFactory()(this));
    return mUploader.get();
}

bool RuxoInterface::fwUploadRunning() const
{
    // An upload that has just begun reports 0 and counts as running. The limit lies a little below
    // zero, so a tiny rounding error does not end it; -0.1 and less means that none runs.
    return mUploader && mUploader->progress() > -0.1;
}

bool RuxoInterface::fwUploadEntered() const
{
    return mUploader && mUploader->entered();
}

bool RuxoInterface::fwUpload(QByteArray &data, bool isBootloader, bool fwdCan, bool isLzo,
                             bool disconnectAfter)
{
    // This call also creates the uploader, which is why mUploader can be used directly further
    // down.
    if (!firmwareUploader()) {
        qCWarning(lcSession) << "No firmware upload is installed; nothing was uploaded";
        return false;
    }
    wakeLinkTimer(); // relays the upload's progress
    return mUploader->upload(data, isBootloader, fwdCan, isLzo, disconnectAfter);
}

void RuxoInterface::reportFwUpload(const QString &status, double progress, bool isOngoing)
{
    Q_EMIT fwUploadStatus(status, progress, isOngoing);
}

// ---------------------------------------------------------------- board content and configuration replies

void RuxoInterface::setUpDeviceContent()
{
    connect(mContent, &DeviceContent::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mContent, &DeviceContent::messageDialog, this, &RuxoInterface::messageDialog);
    connect(mContent, &DeviceContent::qmlLoadDone, this, &RuxoInterface::qmlLoadDone);
    connect(mContent, &DeviceContent::customConfigLoadDone, this, &RuxoInterface::customConfigLoadDone);

    mCustomConfigTimer = new QTimer(this);
    mCustomConfigTimer->setObjectName(QStringLiteral("customConfigTimer"));
    mCustomConfigTimer->setInterval(customConfigRetryMs);
    mCustomConfigTimer->setTimerType(Qt::PreciseTimer);
    connect(mCustomConfigTimer, &QTimer::timeout, this, &RuxoInterface::requestMissingCustomConfigs);
    // Runs for the whole session; the slot itself returns when no link is up.
    mCustomConfigTimer->start();

    connect(mCommands, &Commands::customConfigRx, this, &RuxoInterface::customConfigRx);
    connect(mCommands, &Commands::ackReceived, this, &RuxoInterface::ackReceived);
    connect(mMcConfig, &ConfigParams::updated, this, &RuxoInterface::mcconfUpdated);
    connect(mAppConfig, &ConfigParams::updated, this, &RuxoInterface::appconfUpdated);
    connect(mCommands, &Commands::customConfigAckReceived, this, [this](int confId) {
        Q_EMIT statusMessage(tr("%1 write OK").arg(mContent->customName(confId)), true);
    });
}

void RuxoInterface::requestMissingCustomConfigs()
{
    if (!isPortConnected())
        return;
    for (int i = 0; i < mContent->customConfigNum(); ++i) {
        // A count of zero means that no values have reached this configuration yet. It is asked
        // for again at each interval, so a lost reply is made up for, and the requests end once
        // the values are there.
        if (mContent->customConfig(i)->updateCnt() == 0)
            mCommands->customConfigGet(i, false);
    }
}

int RuxoInterface::customConfigNum() const
{
    return mContent->customConfigNum();
}

bool RuxoInterface::customConfigsLoaded() const
{
    return mContent->customConfigsLoaded();
}

bool RuxoInterface::customConfigRxDone() const
{
    return mContent->customConfigRxDone();
}

ConfigParams *RuxoInterface::customConfig(int configNum) const
{
    return mContent->customConfig(configNum);
}

void RuxoInterface::customConfigRx(int confInd, const QByteArray &data)
{
    // The values must be taken from every reply, so that call stands left of `&&`. The migration
    // check follows for configuration 0 alone, and only if its values were accepted.
    if (mContent->takeCustomValues(confInd, data) && confInd == 0)
        mSettingsMigration->checkCustom();
}

void RuxoInterface::ackReceived(const QString &ackType)
{
    Q_EMIT statusMessage(ackType, true);
}

void RuxoInterface::mcconfUpdated()
{
    Q_EMIT statusMessage(tr("Motor config updated"), true);
    const FW_RX_PARAMS fw = mHandshake->lastParams();
    // 5.3, 5.10 and 6.0 pass, 5.2 does not. The warning below also needs a link and a finished
    // handshake, since the firmware version is not known to be this board's otherwise, and it is
    // skipped for a configuration that reports version 4.
    const bool recentFirmware = fw.major > 5 || (fw.major == 5 && fw.minor >= 3);
    if (!isPortConnected() || !mFwRx || !recentFirmware || mMcConfig->getConfigVersion() == 4)
        return;
    Q_EMIT messageDialog(
        tr("Configuration Loaded"),
        tr("The loaded motor configuration file is from a different firmware and/or different version of "
           "Brindlow Tool. If it does not work properly you should run the motor wizard again or re-measure "
           "the parameters manually.") +
            QStringLiteral("\n\n") +
            tr("When updating firmware it is always best to reset to the default configuration and run the "
               "detection and/or wizards again."),
        false, false);
}

void RuxoInterface::appconfUpdated()
{
    Q_EMIT statusMessage(tr("App config updated"), true);
}

// ---------------------------------------------------------------- the families

void RuxoInterface::setUpPreferences()
{
    mPreferences = new Preferences(mPrefs, mSettings, this);
    // mSpeed is made later in the constructor, so the choice must not be changed before the
    // constructor has finished.
    mPreferences->setFreewheelSink([this](bool on) { mSpeed->setFreewheel(on); });
    connect(mPreferences, &Preferences::useImperialUnitsChanged, this,
            &RuxoInterface::useImperialUnitsChanged);
    mBlePairings = new BlePairings(mPrefs, this);
    mBlePairings->setMessageSink([this](const QString &title, const QString &text, bool good) {
        Q_EMIT messageDialog(title, text, good, false);
    });
    connect(mBlePairings, &BlePairings::pairingListUpdated, this, &RuxoInterface::pairingListUpdated);
}

void RuxoInterface::setUpFamilies()
{
    // Works on the list inside the settings record and not on a copy, so storing the record
    // includes the profiles.
    mProfiles = new LimitProfiles(&mPrefs.profiles, mMcConfig, this);
    connect(mProfiles, &LimitProfiles::profilesUpdated, this, &RuxoInterface::profilesUpdated);
    connect(mProfiles, &LimitProfiles::statusMessage, this, &RuxoInterface::statusMessage);

    mBackups = new ConfigBackups(*this, mPrefs, this);
    connect(mBackups, &ConfigBackups::configurationBackupsChanged, this,
            &RuxoInterface::configurationBackupsChanged);
    connect(mBackups, &ConfigBackups::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mBackups, &ConfigBackups::messageDialog, this, &RuxoInterface::messageDialog);

    mSettingsMigration = new SettingsMigration(*this, this);
    connect(mSettingsMigration, &SettingsMigration::configMigrationOffered, this,
            &RuxoInterface::configMigrationOffered);
    connect(mSettingsMigration, &SettingsMigration::configMigrationUnchanged, this,
            &RuxoInterface::configMigrationUnchanged);
    connect(mSettingsMigration, &SettingsMigration::configMigrationWithdrawn, this,
            &RuxoInterface::configMigrationWithdrawn);
    connect(mSettingsMigration, &SettingsMigration::configRestoreVerified, this,
            &RuxoInterface::configRestoreVerified);
    connect(mSettingsMigration, &SettingsMigration::scriptRestoreFinished, this,
            &RuxoInterface::scriptRestoreFinished);
    connect(mSettingsMigration, &SettingsMigration::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mSettingsMigration, &SettingsMigration::messageDialog, this, &RuxoInterface::messageDialog);
}

bool RuxoInterface::useImperialUnits() const
{
    return mPrefs.useImperialUnits;
}

void RuxoInterface::setScreenRotationSink(std::function<void(bool)> sink)
{
    mPreferences->setScreenRotationSink(std::move(sink));
}

bool RuxoInterface::connectTcpHubUuid(const QString &uuid)
{
    // The const view keeps the loop from detaching, and so copying, a shared list.
    for (const TCP_HUB_DEVICE &device : std::as_const(mPrefs.tcpHubDevices)) {
        if (device.uuid() == uuid) {
            connectTcpHub(device.server, device.port, device.id, device.password);
            // True says that the device is known and a connection was begun, not that it came up.
            return true;
        }
    }
    return false;
}

void RuxoInterface::takeHubSpeed(const QByteArray &line, qint64 timeMs)
{
    mSpeed->takeHubSpeed(line, timeMs);
}

SETUP_VALUES RuxoInterface::getLastSetupValues() const
{
    return mLatest->setupValues();
}

IMU_VALUES RuxoInterface::getLastImuValues() const
{
    return mLatest->imuValues();
}

// ---------------------------------------------------------------- Bluetooth LE

void RuxoInterface::setUpBle()
{
    mBleLink = new BleLink;
    mLinks->add(mBleLink);
    connect(mBleLink->transport(), &BleUart::unintentionalDisconnect, this,
            &RuxoInterface::unintentionalBleDisconnect);
}

BleUart *RuxoInterface::bleDevice() const
{
    return mBleLink->transport();
}

void RuxoInterface::connectBle(const QString &address)
{
    mLinks->select(mBleLink);
    mBleLink->open(address);
}

// ---------------------------------------------------------------- bridges

void RuxoInterface::setUpBridges()
{
    Bridges::Session session;
    session.packet = mPacket;
    session.commands = mCommands;
    session.hubLink = mHubLink;
    // Passed as functions, so the bridges get the state at the moment they ask. A plain value
    // would stay what it was when the session was built.
    session.linkUp = [this] { return isPortConnected(); };
    session.hardwareName = [this] { return mHandshake->lastParams().hw; };
    mBridges = new Bridges(std::move(session), this);
    connect(mBridges, &Bridges::messageDialog, this, &RuxoInterface::messageDialog);
}

QString RuxoInterface::getConnectedUuid() const
{
    // The handshake can still hold the uuid of the last board after the link went down. This
    // method hides it then, while handshakeUuid() returns it regardless.
    return isPortConnected() ? mHandshake->connectedUuid() : QString();
}

QString RuxoInterface::handshakeUuid() const
{
    return mHandshake->connectedUuid();
}

// ---------------------------------------------------------------- where configurations came from

namespace {

// "link:forwarding:CAN id", the connected board as "n:0:-1". Made several
// times for every reply that may carry a configuration, so in one go.
QString targetKey(uint connection, bool fwd, int canId)
{
    // Written backwards from the end of a buffer.
    char text[32];
    // 32 bytes are enough: at most 10 digits for the connection, 3 characters for the two colons
    // and the flag, and 11 for a negative CAN id make 24.
    char *const end = text + sizeof text;
    char *at = end;
    // Puts the last digit first and moves towards the front: 12 writes '2', then '1' before it.
    // The do loop gives 0 its single digit, and 64 bits let even the smallest int be negated
    // without overflow.
    const auto putNumber = [&at](qint64 number) {
        quint64 digits = number < 0 ? quint64(-number) : quint64(number);
        do {
            *--at = char('0' + digits % 10);
            digits /= 10;
        } while (digits);
        if (number < 0)
            *--at = '-';
    };
    // The parts go in from last to first. Connection 7 forwarding to id 12 gives "7:1:12". Without
    // forwarding the id is replaced by -1, so a leftover id cannot make two keys for the same
    // board.
    putNumber(fwd ? canId : -1);
    *--at = ':';
    *--at = fwd ? '1' : '0';
    *--at = ':';
    putNumber(connection);
    // The length is passed because the buffer has no terminating zero.
    return QString::fromLatin1(at, end - at);
}

} // namespace

QString RuxoInterface::configTargetKey() const
{
    return targetKey(uint(mConnectionCounter), mCommands->getSendCan(), mCommands->getCanSendId());
}

QString RuxoInterface::replyTargetKey() const
{
    const int target = mCommands->replyTarget();
    // If the reply could not be matched to a request, the current forwarding is the best answer.
    // Otherwise the key names the target of the request, even if the forwarding has moved on
    // since.
    if (target == RequestGuards::unknownTarget)
        return configTargetKey();
    return targetKey(uint(mConnectionCounter), target != RequestGuards::connectedTarget, target);
}

// With the handshake's key "7:1:12", a reply to a request for 12 that arrives after the forwarding
// moved to 15 is refused, because the current key is "7:1:15". A new connection changes the first
// number, so keys from before it cannot match.
bool RuxoInterface::configFromHandshakeBoard() const
{
    // Replies do not name their sender: the request a reply is matched to
    // may be another target's that went unanswered. Both the request and
    // the forwarding at arrival must be the handshake's.
    return isPortConnected() && mFwRx && !mHandshakeKey.isEmpty() && replyTargetKey() == mHandshakeKey &&
           configTargetKey() == mHandshakeKey;
}

void RuxoInterface::setUpConfigCache()
{
    connect(mCommands, &Commands::mcConfigFromDevice, this, [this] {
        // Noted before the two calls below, so that the origin is already right if they ask the
        // session for it.
        mMcTargetKey = replyTargetKey();
        mBackups->cacheMcConf();
        mSettingsMigration->check(true);
    });
    connect(mCommands, &Commands::appConfigFromDevice, this, [this] {
        mAppTargetKey = replyTargetKey();
        mBackups->cacheAppConf();
        mSettingsMigration->check(false);
    });
    connect(mCommands, &Commands::customConfigFromDevice, this, [this](int confInd) {
        // The index comes from the device and may have no configuration here, hence the null
        // check. Index 0 is kept as "custom_0.xml", the same name the device content's seam looks
        // up when it wants the cached values.
        if (ConfigParams *custom = mContent->customConfig(confInd)) {
            mBackups->cacheConfig(custom, QStringLiteral("custom_%1.xml").arg(confInd),
                                  QStringLiteral("CustomConfiguration"), false);
        }
    });
}

void RuxoInterface::handshakeTargetChanged(bool accepted)
{
    // The key is a snapshot of the accepted handshake. Later changes of the target are compared
    // with it, and an empty key makes configFromHandshakeBoard() false.
    mHandshakeKey = accepted ? configTargetKey() : QString();
}

// ---------------------------------------------------------------- releases and update checks

RuxoInterface::UpdateServiceFactory &RuxoInterface::updateServiceFactory()
{
    static UpdateServiceFactory factory;
    return factory;
}

void RuxoInterface::setUpdateServiceFactory(UpdateServiceFactory factory)
{
    updateServiceFactory() = std::move(factory);
}

void RuxoInterface::setUpReleases()
{
    mReleases = new ReleaseServer(this);
    connect(mReleases, &ReleaseServer::progress, this, &RuxoInterface::fwArchiveDlProgress);
    connect(mReleases, &ReleaseServer::statusMessage, this, &RuxoInterface::statusMessage);
    // Removing the downloaded parameter pack loads the newest built-in sets.
    mReleases->setConfigsRemovedHook([this] {
        const QList<QPair<int, int>> pairs = supportedFirmwarePairs();
        // With no supported pair there is nothing to load, and the present sets stay.
        if (!pairs.isEmpty())
            mSets->configLoad(pairs.first().first, pairs.first().second);
    });
    // The factory gets a session that is still being built: the links and the handshake exist, but
    // the device content, backups and migration do not, so it must not use those yet.
    if (updateServiceFactory())
        mUpdates = updateServiceFactory()(this);
    mReleases->setUpdateService(mUpdates);
}

void RuxoInterface::checkTestNotice(bool askServer)
{
    if (mUpdates)
        mUpdates->checkTestNotice(askServer);
}
