#include "ruxointerface.h"

#include "config/configparams.h"
#include "config/migration/configmigration.h"
#include "config/migration/cyclabels.h"
#include "protocol/packet.h"
#include "session/canforwarding.h"
#include "session/commands.h"
#include "session/firmwarehandshake.h"
#include "session/latestvalues.h"
#include "session/layoutresolver.h"
#include "session/speedsources.h"
#include "session/tcplink.h"
#include "session/udplink.h"

#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QStandardPaths>
#include <QTimer>

namespace {
RuxoInterface::VirtualLinkFactory &virtualLinkFactory()
{
    static RuxoInterface::VirtualLinkFactory factory;
    return factory;
}
} // namespace

void RuxoInterface::setVirtualLinkFactory(VirtualLinkFactory factory)
{
    virtualLinkFactory() = std::move(factory);
}

RuxoInterface::RtLogFactory &RuxoInterface::rtLogFactory()
{
    static RtLogFactory factory;
    return factory;
}

void RuxoInterface::setRtLogFactory(RtLogFactory factory)
{
    rtLogFactory() = std::move(factory);
}

RuxoInterface::RuxoInterface(QObject *parent)
    : QObject(parent)
    , mMcConfig(new ConfigParams(this))
    , mAppConfig(new ConfigParams(this))
    , mInfoConfig(new ConfigParams(this))
    , mFwConfig(new ConfigParams(this))
    , mPacket(new Packet(this))
    , mCommands(new Commands(this))
    , mLinkTimer(new QTimer(this))
    , mTcpLink(new TcpLink(this))
    , mUdpLink(new UdpLink(this))
    , mMigration(std::make_unique<ConfigMigration>())
{
    registerValueRecordMetaTypes();
    connect(this, &RuxoInterface::configurationChanged, this, &RuxoInterface::applyCycLabels);
    mMigration->setStorageDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                              QStringLiteral("/config_migration"));
    mLinkTimer->setObjectName(QStringLiteral("linkTimer"));
    mLinkTimer->setInterval(linkTimerIntervalMs);
    mLinkTimer->start();

    mPrefs.load(mSettings);

    for (Link *link : {static_cast<Link *>(mTcpLink), static_cast<Link *>(mUdpLink)}) {
        connect(link, &Link::bytesReceived, mPacket, &Packet::processData);
        connect(link, &Link::opened, this, &RuxoInterface::onLinkOpened);
        connect(link, &Link::closed, this, &RuxoInterface::onLinkClosed);
        connect(link, &Link::failed, this, &RuxoInterface::onLinkFailed);
    }

    mHandshake = new FirmwareHandshake(this);
    mCan = new CanForwarding(this);
    mResolver = new LayoutResolver(this);
    mSpeed = new SpeedSources(mPrefs, this);
    mLatest = new LatestValues(mCommands, this);
    connect(mSpeed, &SpeedSources::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mCommands, &Commands::customAppDataReceived, mSpeed, &SpeedSources::takeCustomAppData);
    if (rtLogFactory())
        mRtLog = rtLogFactory()(this);
    mHandshake->migrationPending = [this](const QString &key) { return mMigration->pending(key); };

    mCommands->setAppConfig(mAppConfig);
    mCommands->setMcConfig(mMcConfig);
    mCommands->setConfigResolver(
        [this](bool isMc, unsigned int signature) { mResolver->resolve(isMc, signature); });

    connect(mLinkTimer, &QTimer::timeout, this, &RuxoInterface::timerSlot);
    connect(mPacket, &Packet::dataToSend, this, &RuxoInterface::writeFrame);
    connect(mPacket, &Packet::packetReceived, mCommands, &Commands::processPacket);
    connect(mCommands, &Commands::dataToSend, mPacket, &Packet::sendPacket);
    connect(mCommands, &Commands::fwVersionReceived, this, &RuxoInterface::fwVersionReceived);
    connect(mCommands, &Commands::mcConfigWriteSent, mResolver, &LayoutResolver::checkWrittenConfiguration);
    connect(mCommands, &Commands::deserializeConfigFailed, this, [this](bool isMc, bool isApp) {
        if (mDeserializeFailed)
            return;
        mDeserializeFailed = true;
        mResolver->reportDeserializeFailure(isMc, isApp);
    });
}

RuxoInterface::~RuxoInterface()
{
    if (mRtLog)
        mRtLog->close();
    storeSettings();
}

// ---------------------------------------------------------------- links

void RuxoInterface::setLink(Link *link)
{
    // One controller at a time: two links would feed two boards' replies
    // into one framer.
    if (mLink && mLink != link)
        closeLink();
    mLink = link;
}

void RuxoInterface::closeLink()
{
    if (mLink && mLink->isUp())
        mLink->close();
}

void RuxoInterface::connectTcp(const QString &server, int port)
{
    setLink(mTcpLink);
    mPrefs.tcpServer = server;
    mPrefs.tcpPort = port;
    mTcpLink->close();
    mTcpLink->open(server, quint16(port));
}

void RuxoInterface::connectTcpHub(const QString &server, int port, const QString &id, const QString &pass)
{
    const QString refused = TcpLink::hubCredentialError(id, pass);
    if (!refused.isEmpty()) {
        Q_EMIT messageDialog(tr("Connect to hub"), refused, false, false);
        return;
    }
    setLink(mTcpLink);
    mPrefs.tcpHubServer = server;
    mPrefs.tcpHubPort = port;
    mPrefs.tcpHubId = id;
    mPrefs.tcpHubPassword = pass;
    mTcpLink->close();
    if (id.isEmpty()) {
        // Without a device id the hub is a plain TCP peer; the last direct
        // server and port stay what they were.
        mTcpLink->open(server, quint16(port));
        return;
    }
    mTcpLink->openHub(server, quint16(port), id, pass);
}

void RuxoInterface::connectUdp(const QString &server, int port)
{
    const auto openTo = [this, port](const QHostAddress &address) {
        if (address.isNull())
            return; // unresolvable: the previous link stays as it was
        setLink(mUdpLink);
        mPrefs.udpServer = address.toString();
        mPrefs.udpPort = port;
        mUdpLink->close();
        mUdpLink->open(address, quint16(port));
    };

    const QHostAddress address(server);
    if (!address.isNull()) {
        openTo(address);
        return;
    }
    // Look the name up in the background so the interface never freezes.
    QHostInfo::lookupHost(server, this, [openTo](const QHostInfo &info) {
        openTo(info.addresses().isEmpty() ? QHostAddress() : info.addresses().constFirst());
    });
}

void RuxoInterface::connectVirtual()
{
    if (isPortConnected())
        disconnectPort();
    if (!mVirtualLink) {
        const VirtualLinkFactory &factory = virtualLinkFactory();
        SimulatedLink *link = factory ? factory(this) : nullptr;
        if (!link) {
            Q_EMIT messageDialog(tr("Simulated controller"), tr("This build has no simulated controller."),
                                 false, false);
            return;
        }
        mVirtualLink = link;
        // Queued: a reply never arrives inside the call that sent the request.
        connect(link, &Link::bytesReceived, mPacket, &Packet::processData, Qt::QueuedConnection);
        connect(link, &Link::opened, this, &RuxoInterface::onLinkOpened);
        connect(link, &Link::closed, this, &RuxoInterface::onLinkClosed);
        connect(link, &Link::failed, this, &RuxoInterface::onLinkFailed);
    }
    setLink(mVirtualLink);
    mVirtualLink->open();
}

bool RuxoInterface::connectSerial(const QString &, int)
{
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
    switch (mPrefs.connectionType) {
    case Link::KindTcp:
        connectTcp(mPrefs.tcpServer, mPrefs.tcpPort);
        return true;
    case Link::KindUdp:
        connectUdp(mPrefs.udpServer, mPrefs.udpPort);
        return true;
    case Link::KindTcpHub:
        connectTcpHub(mPrefs.tcpHubServer, mPrefs.tcpHubPort, mPrefs.tcpHubId, mPrefs.tcpHubPassword);
        return true;
    case Link::KindVirtual:
        connectVirtual();
        return true;
    case 1:
    case 2:
        return false;
    default:
        Q_EMIT messageDialog(tr("Reconnect"),
                             tr("Please specify the connection manually the first time you are connecting."),
                             false, false);
        return false;
    }
}

bool RuxoInterface::autoconnect()
{
    Q_EMIT autoConnectProgressUpdated(1.0, true);
    Q_EMIT autoConnectFinished();
    return false;
}

void RuxoInterface::disconnectPort()
{
    ++mConnectionCounter;
    closeLink();
    mFwRequestsUnanswered = 0;
}

bool RuxoInterface::isPortConnected() const
{
    return mLink && mLink->isUp();
}

Link::Kind RuxoInterface::currentLinkKind() const
{
    return isPortConnected() ? mLink->kind() : Link::KindNone;
}

QString RuxoInterface::getConnectedPortName() const
{
    if (!isPortConnected())
        return tr("Not connected");
    QString text = mLink->description();
    if (mCommands->isLimitedMode())
        text += tr(", limited mode");
    return text;
}

void RuxoInterface::onLinkOpened()
{
    auto *link = qobject_cast<Link *>(sender());
    if (!link || link != mLink)
        return;
    mPrefs.connectionType = link->kind();
    switch (link->kind()) {
    case Link::KindTcp:
        mPrefs.storeTcp(mSettings);
        break;
    case Link::KindTcpHub:
        mPrefs.storeTcpHub(mSettings);
        rememberHubDevice();
        break;
    case Link::KindUdp:
        mPrefs.storeUdp(mSettings);
        break;
    default:
        mPrefs.storeConnectionType(mSettings);
        break;
    }
    updateFwRx(false);
}

void RuxoInterface::onLinkClosed()
{
    if (sender() == mLink)
        updateFwRx(false);
}

void RuxoInterface::onLinkFailed(const QString &message)
{
    Q_EMIT statusMessage(message, false);
    if (sender() == mLink)
        updateFwRx(false);
}

void RuxoInterface::rememberHubDevice()
{
    TCP_HUB_DEVICE device;
    device.server = mPrefs.tcpHubServer;
    device.port = mPrefs.tcpHubPort;
    device.id = mPrefs.tcpHubId;
    device.password = mPrefs.tcpHubPassword;
    if (updateTcpHubPassword(device.uuid(), device.password))
        return;
    mPrefs.tcpHubDevices.append(device);
    storeSettings();
}

bool RuxoInterface::updateTcpHubPassword(const QString &uuid, const QString &newPass)
{
    for (TCP_HUB_DEVICE &device : mPrefs.tcpHubDevices) {
        if (device.uuid() == uuid) {
            device.password = newPass;
            return true;
        }
    }
    return false;
}

QVariantList RuxoInterface::getTcpHubDevices() const
{
    QVariantList devices;
    for (const TCP_HUB_DEVICE &device : mPrefs.tcpHubDevices)
        devices.append(QVariant::fromValue(device));
    return devices;
}

void RuxoInterface::writeFrame(const QByteArray &frame)
{
    if (isPortConnected())
        mLink->write(frame);
}

// ---------------------------------------------------------------- link timer

void RuxoInterface::timerSlot()
{
    if (mLink)
        mLink->poll();

    if (!mIgnoreCanChanges) {
        if (isPortConnected())
            linkTimerHandshakeStep();
        else {
            updateFwRx(false);
            mFwRequestsUnanswered = 0;
        }
        mLastSendCan = mCommands->getSendCan();
        mLastCanId = mCommands->getCanSendId();
    }

    linkTimerUploadRelay();
    linkTimerLinkChange();
}

void RuxoInterface::linkTimerHandshakeStep()
{
    const bool sendCan = mCommands->getSendCan();
    if (sendCan != mLastSendCan || (sendCan && mCommands->getCanSendId() != mLastCanId)) {
        // Another controller on the bus: it gets a handshake of its own.
        updateFwRx(false);
        mFwRequestsUnanswered = 0;
    }

    if (++mTickCounter >= fwRequestEveryTicks) {
        mTickCounter = 0;
        if (!mFwRx) {
            mCommands->getFwVersion();
            ++mFwRequestsUnanswered;
        }
    }

    if (mCommands->flashEraseInFlight()) {
        mFwRequestsUnanswered = 0;
    } else if (mFwRequestsUnanswered >= fwRequestsBeforeGivingUp) {
        if (mUpload.progress > -0.1) {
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
            disconnectPort();
        }
    }
}

void RuxoInterface::linkTimerUploadRelay()
{
    if (mUpload.progress > -0.1) {
        mUploadWasRunning = true;
        Q_EMIT fwUploadStatus(mUpload.status, mUpload.progress, true);
        return;
    }
    if (!mUploadWasRunning)
        return;
    mUploadWasRunning = false;
    mFwRequestsUnanswered = 0;
    if (mUpload.status == QLatin1String("FW Upload Done")) {
        Q_EMIT fwUploadStatus(mUpload.status, 1.0, false);
        if (mUpload.isBootloader) {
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
        Q_EMIT fwUploadStatus(mUpload.status, 0.0, false);
    }
}

void RuxoInterface::linkTimerLinkChange()
{
    const bool up = isPortConnected();
    if (up == mLastLinkUp)
        return;
    mLastLinkUp = up;
    ++mConnectionCounter;
    if (!up) {
        mDeserializeFailed = false;
        mPacket->resetState();
        mHandshake->linkClosed();
    }
    mCan->forgetLiveController();
    Q_EMIT portConnectedChanged();
}

// ---------------------------------------------------------------- firmware state

bool RuxoInterface::isLimitedMode() const
{
    return mCommands->isLimitedMode();
}

void RuxoInterface::updateFwRx(bool fwRx)
{
    // A new handshake can change limited mode while the firmware stays
    // received; bindings to either must hear of it.
    const bool limited = mCommands->isLimitedMode();
    const bool changed = mFwRx != fwRx || mLimitedAnnounced != limited;
    mFwRx = fwRx;
    mLimitedAnnounced = limited;
    if (changed) {
        Q_EMIT fwRxChanged(mFwRx, limited);
        if (mFwRx)
            return;
    } else if (mFwRx) {
        return;
    }
    // A single-parameter read that no controller answered must not narrow
    // the next controller's full read to that one parameter.
    mMcConfig->setUpdateOnly(QString());
    mAppConfig->setUpdateOnly(QString());
    // Device-held configurations and QML are cleared here once they exist.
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
    QList<QPair<int, int>> pairs;
    if (!mInfoConfig->hasParam(QStringLiteral("fw_version")))
        return pairs;
    const QStringList names = mInfoConfig->getParamEnumNames(QStringLiteral("fw_version"));
    for (const QString &name : names) {
        const QStringList parts = name.split(u'.');
        const int major = parts.value(0).toInt();
        const int minor = parts.value(1).toInt();
        pairs.append({major, minor});
    }
    return pairs;
}

QVariantList RuxoInterface::getSupportedFirmwarePairs() const
{
    QVariantList list;
    for (const auto &pair : supportedFirmwarePairs())
        list.append(QVariant::fromValue(QVariantList{pair.first, pair.second}));
    return list;
}

QStringList RuxoInterface::getSupportedFirmwares() const
{
    QStringList texts;
    for (const auto &pair : supportedFirmwarePairs())
        texts.append(QStringLiteral("%1.%2").arg(pair.first).arg(pair.second, 2, 10, QLatin1Char('0')));
    return texts;
}

bool RuxoInterface::hasPairedUuid(const QString &uuid) const
{
    return mPrefs.pairedUuids.contains(uuid.toUpper().remove(u' '));
}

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

void RuxoInterface::storeSettings()
{
    const bool darkMode =
        mDarkModeSource ? mDarkModeSource() : mSettings.value(QStringLiteral("darkMode"), true).toBool();
    mPrefs.store(mSettings, darkMode);
}
