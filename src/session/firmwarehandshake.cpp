/*
 * Takes a firmware reply and settles whether the board is accepted, in full or limited mode, or
 * disconnected. run() may first switch to a remembered CAN target, in which case it stops and a
 * later reply starts over; otherwise it applies the pairing gate, sets command limits, acts on the
 * verdict and has the device content read. Some steps wait, so the connection count taken at the
 * start is compared after them. The limits are set before the received flag, and that flag keeps
 * later replies from running the handshake again.
 */
#include "firmwarehandshake.h"

#include "commands/commands.h"
#include "commands/firmwarecompatibility.h"
#include "config/configparams.h"
#include "config/configpaths.h"
#include "protocol/signalwait.h"
#include "session/parametersetloader.h"
#include "session/sessionlog.h"
#include "session/sessionsettings.h"

namespace {
using Version = FirmwareCompatibility::Version;
} // namespace

FirmwareHandshake::FirmwareHandshake(Seam &seam, Commands *commands, ParameterSetLoader *sets,
                                     ConfigParams *notes, SessionSettings &prefs, QObject *parent)
    : QObject(parent)
    , mSeam(seam)
    , mCommands(commands)
    , mSets(sets)
    , mNotes(notes)
    , mPrefs(prefs)
{
}

// The flag drops before the link, so whatever the disconnect sets off already finds no accepted
// firmware.
void FirmwareHandshake::giveUp()
{
    mSeam.setFwReceived(false);
    mSeam.disconnectLink();
}

// True means the target was switched and run() must stop. Once the target itself replies, its
// identifier equals the remembered one, and the handshake goes on instead of switching again.
bool FirmwareHandshake::tryRestoreCanTarget()
{
    if (!mPrefs.reconnectLastCan)
        return false;
    const auto &targets = mPrefs.lastFwUuids;
    if (mLocalUuid.isEmpty() || !targets.contains(mLocalUuid))
        return false;
    // A negative id is how run() records a board used directly, so there is nothing to switch to.
    const SessionSettings::CanTarget target = targets.value(mLocalUuid);
    if (target.canId < 0 || target.uuid == mConnectedUuid || mRestoreTried || mBlockFwSwap)
        return false;

    FW_RX_PARAMS node;
    if (!mSeam.probeFirmware(&node, target.canId, canRestoreProbeTimeoutMs))
        return false;
    // The id alone proves little, as another controller may answer to it by now; the identifier
    // has to match too.
    if (SignalWait::uuid2Str(node.uuid, false) != target.uuid)
        return false;
    // The link timer sees the new target and runs the handshake with it.
    qCDebug(lcSession) << "Restoring the CAN target" << target.canId;
    mCommands->setSendCan(true, target.canId);
    return true;
}

bool FirmwareHandshake::ensureSupportedList(QList<QPair<int, int>> &supported)
{
    supported = mSets->supportedFirmwarePairs();
    if (supported.isEmpty()) {
        mSets->configLoadLatest();
        supported = mSets->supportedFirmwarePairs();
    }
    return !supported.isEmpty();
}

QString FirmwareHandshake::versionStatus(const FW_RX_PARAMS &params, const QString &spacedUuid) const
{
    QString status = QStringLiteral("RUXO Firmware Version %1.%2").arg(params.major).arg(params.minor);
    if (!params.hw.isEmpty())
        status += QStringLiteral(", Hardware: ") + params.hw;
    if (!spacedUuid.isEmpty())
        status += QStringLiteral(", UUID: ") + spacedUuid;
    return status;
}

void FirmwareHandshake::showFirmwareNotes(const FW_RX_PARAMS &params)
{
    // The minor number is padded to two digits: 5.2 looks up fw_5.02, and 3.100 stays fw_3.100.
    const QString key =
        QStringLiteral("fw_%1.%2").arg(params.major).arg(params.minor, 2, 10, QLatin1Char('0'));
    if (mNotes->hasParam(key))
        Q_EMIT messageDialog(QStringLiteral("Firmware Known Issues"), mNotes->getDescription(key), false,
                             true);
}

void FirmwareHandshake::run(const FW_RX_PARAMS &params)
{
    if (mHolds > 0 || mSeam.fwReceived())
        return;
    // Nothing in the reply names its sender. While a procedure holds the
    // target it may come from the one before the switch, and taken for the
    // target of now it would make the board the link reaches pass for the
    // controller behind it. The link timer asks again once the target is
    // given back.
    if (mSeam.targetHeldByProcedure())
        return;

    // The reply came over the connection of this moment; waits below (the
    // CAN target probe) can outlast it.
    const int connection = mSeam.connectionCount();
    mLast = params;
    const QString spacedUuid = SignalWait::uuid2Str(params.uuid, true);
    mConnectedUuid = SignalWait::uuid2Str(params.uuid, false);
    mConfigurationSupported = false;
    // Over CAN the reply describes the controller behind the board, so the local identifier stays
    // that of the board last reached directly.
    if (!mCommands->getSendCan())
        mLocalUuid = mConnectedUuid;

    if (tryRestoreCanTarget())
        return;
    // The probe waited: a reply from a link that is gone since accepts
    // nothing, the next link's board gets a handshake of its own.
    if (mSeam.connectionCount() != connection)
        return;

    if (!mLocalUuid.isEmpty()) {
        // Recorded after the restore attempt, because a direct connection writes -1 here and would
        // otherwise wipe the remembered target before it was looked up.
        mPrefs.lastFwUuids.insert(mLocalUuid,
                                  {mConnectedUuid, mCommands->getSendCan() ? mCommands->getCanSendId() : -1});
    }
    // While this is set, tryRestoreCanTarget() leaves the target alone. A successful restore does
    // not get here, as run() has returned by then.
    mRestoreTried = true;

    // Bluetooth LE pairing gate: only Bluetooth links carry the pairing flag.
    if (mSeam.linkKind() == Link::KindBle && params.isPaired && !mPrefs.isPaired(mConnectedUuid)) {
        // A board that asks for pairing and is not on the list is dropped before this run sets any
        // limit or the received flag.
        mSeam.disconnectLink();
        Q_EMIT messageDialog(
            QStringLiteral("Pairing"),
            QStringLiteral(
                "This device is not paired to your local version of Brindlow Tool. You can either add the "
                "UUID to the pairing list manually, or connect over USB and set the app pairing flag to "
                "false for this RUXO. Then you can pair to this version of Brindlow Tool, or leave the "
                "device "
                "unpaired."),
            false, false);
        return;
    }

    QList<QPair<int, int>> supported;
    // With an empty list the newest version would be -1.-1 and any valid firmware would count as
    // newer, so the handshake ends here.
    if (!ensureSupportedList(supported)) {
        Q_EMIT messageDialog(
            tr("No Supported Firmwares"),
            tr("This version of Brindlow Tool does not seem to have any supported firmwares. "
               "Something is probably wrong with the motor configuration file."),
            false, false);
        giveUp();
        return;
    }

    const Version version{params.major, params.minor};
    const auto allowances = FirmwareCompatibility::allowances(version, params.isTestFw);
    mCommands->setLimitedSupportsFwdAllCan(allowances.fwdAllCan);
    mCommands->setLimitedSupportsEraseBootloader(allowances.eraseBootloader);
    mCommands->setMaxPowerLossBug(allowances.maxPowerLossBug);

    const bool hasFiles = ConfigPaths::configSupportedFws().contains(version);
    // Needs both the hardware type and files for exactly this version; it later picks the mild
    // update notice over the warning.
    mConfigurationSupported = params.hwType == HW_TYPE_RUXO && hasFiles;
    const QList<int> compatible =
        FirmwareCompatibility::compatibilityCommands(version, params.hwType, hasFiles);

    // `newest` is taken before the load below, which can change the listed versions. For an older
    // board it stays: with 6.5 newest and a 5.2 board, 5.2 is still judged old even if its set
    // becomes listed. Only a board above it has it worked out again.
    Version newest = FirmwareCompatibility::newest(supported);
    if (!supported.contains(version)) {
        mSets->configLoad(params.major, params.minor);
        if (version > newest) {
            supported = mSets->supportedFirmwarePairs();
            newest = FirmwareCompatibility::newest(supported);
        }
    }

    mCommands->setLimitedCompatibilityCommands(compatible);
    // run() returned at the top if firmware was already received, so this is true only when the
    // flag was set during the steps since; it mutes several dialogs below.
    const bool quiet = mSeam.fwReceived();
    // Starts from full mode; the Newer and OlderLimited cases turn the limit back on.
    mCommands->setLimitedMode(false);

    const QString tooOldText = tr("The firmware on the connected device is too old. Please update it using a "
                                  "programmer.");

    // Read again because configLoad() may have listed the board's version, which turns
    // OlderLimited into Supported.
    supported = mSets->supportedFirmwarePairs();
    switch (FirmwareCompatibility::verdict(version, newest, supported)) {
    case FirmwareCompatibility::Verdict::Invalid:
        giveUp();
        Q_EMIT messageDialog(tr("Error"), tooOldText, false, false);
        break;
    case FirmwareCompatibility::Verdict::Newer:
        mCommands->setLimitedMode(true);
        mSeam.setFwReceived(true);
        if (!quiet) {
            Q_EMIT messageDialog(tr("Warning"),
                                 tr("The connected device has newer firmware than this version of "
                                    "Brindlow Tool supports. It is "
                                    "recommended that you update Brindlow Tool to the latest version. "
                                    "Alternatively, the firmware on the "
                                    "connected device can be downgraded in the firmware page. Until "
                                    "then, limited communication mode "
                                    "will be used."),
                                 false, false);
        }
        break;
    case FirmwareCompatibility::Verdict::Supported:
        mSeam.setFwReceived(true);
        if (version < newest && !quiet) {
            Q_EMIT messageDialog(tr("Warning"),
                                 tr("The connected device has compatible, but old firmware. It is "
                                    "recommended that you update it."),
                                 false, false);
        }
        Q_EMIT statusMessage(versionStatus(params, spacedUuid), true);
        break;
    case FirmwareCompatibility::Verdict::TooOld:
        giveUp();
        if (!quiet)
            Q_EMIT messageDialog(tr("Error"), tooOldText, false, false);
        break;
    case FirmwareCompatibility::Verdict::OlderLimited:
        mCommands->setLimitedMode(true);
        mSeam.setFwReceived(true);
        // Other hardware types run limited too, but without a dialog.
        if (quiet || params.hwType != HW_TYPE_RUXO)
            break;
        if (mConfigurationSupported) {
            if (mPrefs.showFwUpdateAvailable) {
                Q_EMIT messageDialog(
                    tr("Firmware Update Available"),
                    tr("The connected RUXO-based ESC has old, but mostly compatible firmware. This is fine "
                       "if your "
                       "setup works properly.<br><br>Check out the firmware changelog (from the help menu or "
                       "firmware page) to decide if you want to use some of the new features that have been "
                       "added "
                       "after your firmware version was released. Keep in mind that you only should upgrade "
                       "firmware if you have time to test it after the upgrade and carefully make sure that "
                       "everything works as expected.<br><br>This message can be disabled from the "
                       "settings."),
                    false, false);
            }
        } else {
            Q_EMIT messageDialog(
                tr("Warning"),
                tr("The connected RUXO-based ESC has too old firmware. Since the connected RUXO has firmware "
                   "with "
                   "bootloader support, it can be updated from the Firmware page. Until then, limited "
                   "communication mode will be used."),
                false, false);
        }
        break;
    }

    if (params.major >= 0) {
        mFirmwareText = QStringLiteral("Fw: %1.%2").arg(params.major).arg(params.minor);
        if (!params.hw.isEmpty())
            mFirmwareText += QStringLiteral(", Hw: ") + params.hw;
        if (!spacedUuid.isEmpty())
            mFirmwareText += QStringLiteral("\n") + spacedUuid;
        mVersion = {params.major, params.minor};
        mHardware = params.hw;
    }

    showFirmwareNotes(params);

    {
        const Hold hold(this);
        // Rejected boards reach this point too. The count from the start of run() is passed, not
        // the current one, so the reads can tell that their link has gone.
        mSeam.readDeviceContent(params, connection);
    }
    // The reads waited: a board connected since then is not asked for its
    // configurations on this board's behalf.
    if (mSeam.connectionCount() != connection)
        return;

    // The callback may be unset, so it is tested before the call. Both configurations are
    // requested only for this hardware type, with no upload running and a migration pending for
    // this board.
    if (params.hwType == HW_TYPE_RUXO && !mSeam.uploadRunning() && migrationPending &&
        migrationPending(mConnectedUuid)) {
        mCommands->getMcconf();
        mCommands->getAppConf();
    }
}
