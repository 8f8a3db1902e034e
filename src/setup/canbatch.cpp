/*
 * Puts controllers back to default settings one at a time: a step probes the hardware type and
 * firmware, reads a configuration into the session's working copy and sends it back as a confirmed
 * write. The bus operations start with the connected controller, go on to the other ids, stop at
 * the first failing step and then restore the target. Reads of current and default values fill the
 * same working copies, so a value that must outlive a read is taken out before it.
 */
#include "canbatch.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/canforwarding.h"
#include "session/firmwareprobe.h"
#include "session/ruxointerface.h"
#include "setup/directtarget.h"
#include "setup/setuplog.h"

namespace {

// The leading 2 is the code Qt's SIGNAL() macro puts before a signature, as string-based
// connections expect.
const QString updatedSignal = QStringLiteral("2updated()");

bool waitUpdated(ConfigParams *config)
{
    return SignalWait::waitSignal(config, updatedSignal, CanBatch::waits().replyMs);
}

} // namespace

// One instance is shared and returned by reference, so a changed limit also applies to later waits
// in DefaultsRestore.
CanBatch::Waits &CanBatch::waits()
{
    static Waits waits;
    return waits;
}

// --- Shared steps ------------------------------------------------------------

bool CanBatch::probe(RuxoInterface *ruxo, FW_RX_PARAMS *params)
{
    *params = FW_RX_PARAMS();
    // The record is reset first, so a probe without an answer leaves the default type for callers
    // that do not check the result.
    return ruxo->firmwareProbe()->getFwVersionBlocking(params, waits().probeMs);
}

bool CanBatch::isConnectedToHwRuxo(RuxoInterface *ruxo)
{
    // A target that does not answer keeps the fresh record's type: it counts
    // as a motor controller.
    FW_RX_PARAMS params;
    probe(ruxo, &params);
    return params.hwType == HW_TYPE_RUXO;
}

// Sends a probe of its own. True needs an answer and an exact (major, minor) match in the
// supported list, so a silent target, which passes isConnectedToHwRuxo, is turned down here.
bool CanBatch::checkFwCompatibility(RuxoInterface *ruxo)
{
    FW_RX_PARAMS params;
    if (!probe(ruxo, &params))
        return false;
    return ruxo->supportedFirmwarePairs().contains(qMakePair(params.major, params.minor));
}

void CanBatch::refuseFirmware(SetupFailure *failure)
{
    SetupFailure::note(failure, tr("FW Versions"),
                       tr("All RUXOs must have the latest firmware to perform this operation."));
}

bool CanBatch::readMotor(RuxoInterface *ruxo)
{
    ruxo->commands()->getMcconf();
    return waitUpdated(ruxo->mcConfig());
}

bool CanBatch::readApp(RuxoInterface *ruxo)
{
    ruxo->commands()->getAppConf();
    return waitUpdated(ruxo->appConfig());
}

// The defaults replace the values readMotor would have put in the same working copy; the restore
// step then sends them with writeMotor.
bool CanBatch::readMotorDefault(RuxoInterface *ruxo)
{
    ruxo->commands()->getMcconfDefault();
    return waitUpdated(ruxo->mcConfig());
}

bool CanBatch::readAppDefault(RuxoInterface *ruxo)
{
    ruxo->commands()->getAppConfDefault();
    return waitUpdated(ruxo->appConfig());
}

// A write is confirmed only by an acknowledgement of its own: the second
// acknowledgement of the previous controller's write does not count for the
// next controller's (ConfirmedWrite).
bool CanBatch::writeMotor(RuxoInterface *ruxo)
{
    return ConfirmedWrite::send(ruxo->commands(), ConfirmedWrite::Config::Motor);
}

bool CanBatch::writeApp(RuxoInterface *ruxo)
{
    return ConfirmedWrite::send(ruxo->commands(), ConfirmedWrite::Config::App);
}

// --- The bus -----------------------------------------------------------------

bool CanBatch::canUpdateBaudAllBlocking(RuxoInterface *ruxo, int newBaud, SetupFailure *failure)
{
    Commands *commands = ruxo->commands();
    bool result = false;
    commands->canUpdateBaudAll(newBaud, 1000);
    // Connected after sending: replies are delivered by the event loop only.
    const auto handler =
        QObject::connect(commands, &Commands::canUpdateBaudRx, commands, [&](bool ok) { result = ok; });
    const bool replied =
        SignalWait::waitSignal(commands, QStringLiteral("2canUpdateBaudRx(bool)"), waits().replyMs);
    // The handler writes to a local variable by reference, so it must be gone before the function
    // returns, or a late reply would write to a dead variable.
    QObject::disconnect(handler);
    if (!replied)
        SetupFailure::note(failure, tr("Baud Update"), tr("Waiting for baud update timed out"));
    else if (!result)
        SetupFailure::note(failure, tr("Baud Update"), tr("Baud update failed"));
    return result;
}

// Each scanned id is probed in a forwarding scope that ends before the next one. An id that does
// not answer keeps the default type and is therefore listed too.
QVector<int> CanBatch::scanCanRuxoOnly(RuxoInterface *ruxo)
{
    QVector<int> motorControllers;
    const QList<int> ids = ruxo->scanCan();
    for (int id : ids) {
        FW_RX_PARAMS params;
        {
            const CanForwarding::Scope target(*ruxo->canForwarding(), id >= 0, id);
            probe(ruxo, &params);
        }
        if (params.hwType == HW_TYPE_RUXO)
            motorControllers.append(id);
    }
    return motorControllers;
}

QString CanBatch::readInternalImuType(RuxoInterface *ruxo)
{
    Commands *commands = ruxo->commands();
    QString result = QStringLiteral("Timeout");
    bool printed = false;
    const auto handler =
        QObject::connect(commands, &Commands::printReceived, commands, [&](const QString &text) {
            // Only the first text received is kept; if none comes in time, the result stays at its
            // initial value.
            if (!printed)
                result = text;
            printed = true;
        });
    commands->sendTerminalCmdSync(QStringLiteral("imu_type_internal"));
    SignalWait::waitSignal(commands, QStringLiteral("2printReceived(QString)"), waits().terminalMs);
    QObject::disconnect(handler);
    return result;
}

// --- Input settings ----------------------------------------------------------

bool CanBatch::resetInputStep(RuxoInterface *ruxo, SetupFailure *failure)
{
    // Other hardware counts as a success and is left alone, so a mixed list of ids does not stop
    // the run.
    if (!isConnectedToHwRuxo(ruxo))
        return true;
    if (!checkFwCompatibility(ruxo)) {
        refuseFirmware(failure);
        qCWarning(lcSetup, "Incompatible firmware");
        return false;
    }
    if (!readApp(ruxo)) {
        qCWarning(lcSetup, "Appconf not received");
        return false;
    }

    // The CAN settings survive the reset.
    ConfigParams *app = ruxo->appConfig();
    const QString controllerId = QStringLiteral("controller_id");
    const QString rate1 = QStringLiteral("can_status_msgs_r1");
    const QString rate2 = QStringLiteral("can_status_msgs_r2");
    const QString sendStatus = QStringLiteral("send_can_status");
    // The kept values are read before readAppDefault overwrites the working copy; otherwise a
    // controller with id 5 would be written back with the default id.
    const int keptId = app->getParamInt(controllerId);
    // The presence of rate1 decides for both rates: with it the two rates are kept, without it
    // send_can_status is. The zeros only fill the other branch and are not written, as the same
    // flag guards the updates below.
    const bool hasRates = app->hasParam(rate1);
    const int keptRate1 = hasRates ? app->getParamInt(rate1) : 0;
    const int keptRate2 = hasRates ? app->getParamInt(rate2) : 0;
    const int keptSendStatus = hasRates ? 0 : app->getParamEnum(sendStatus);
    // A bus at another bit rate than the default would lose the controller.
    const QString baudRate = QStringLiteral("can_baud_rate");
    const bool hasBaud = app->hasParam(baudRate);
    const int keptBaud = hasBaud ? app->getParamEnum(baudRate) : 0;

    if (!readAppDefault(ruxo)) {
        qCWarning(lcSetup, "Default appconf not received");
        return false;
    }
    app->updateParamInt(controllerId, keptId, nullptr);
    if (hasRates) {
        app->updateParamInt(rate1, keptRate1, nullptr);
        app->updateParamInt(rate2, keptRate2, nullptr);
    } else {
        app->updateParamEnum(sendStatus, keptSendStatus, nullptr);
    }
    if (hasBaud)
        app->updateParamEnum(baudRate, keptBaud, nullptr);

    if (!writeApp(ruxo)) {
        qCWarning(lcSetup, "Appconf set no ack received");
        return false;
    }
    return true;
}

bool CanBatch::resetInputCan(RuxoInterface *ruxo, QVector<int> canIds, SetupFailure *failure)
{
    DirectTarget target(ruxo);
    target.select(-1);
    bool ok = resetInputStep(ruxo, failure);
    for (int id : canIds) {
        if (!ok)
            break;
        target.select(id);
        ok = resetInputStep(ruxo, failure);
    }
    // Runs after a failure too, because the loop breaks instead of returning.
    target.restoreTarget();

    // The working app configuration shows the restored target again.
    if (isConnectedToHwRuxo(ruxo) && !readApp(ruxo)) {
        qCWarning(lcSetup, "Appconf not received");
        ok = false;
    }
    target.endIgnore();
    return ok;
}

// --- Default configurations --------------------------------------------------

bool CanBatch::restoreStep(RuxoInterface *ruxo, bool mc, bool app, SetupFailure *failure)
{
    if (!isConnectedToHwRuxo(ruxo))
        return true;
    if (!checkFwCompatibility(ruxo)) {
        refuseFirmware(failure);
        return false;
    }
    bool ok = true;
    if (mc) {
        if (!readMotorDefault(ruxo))
            return false;
        ok = writeMotor(ruxo);
    }
    if (app) {
        if (!readAppDefault(ruxo))
            return false;
        // writeApp stands first so the app defaults are sent even when the motor write was not
        // acknowledged; either missing acknowledgement makes the step false. A failed read returns
        // earlier, so stale values are not written as defaults.
        ok = writeApp(ruxo) && ok;
    }
    return ok;
}

bool CanBatch::restoreConfAll(RuxoInterface *ruxo, bool can, bool mc, bool app, SetupFailure *failure)
{
    DirectTarget target(ruxo);
    target.select(-1);
    bool ok = restoreStep(ruxo, mc, app, failure);
    if (can && ok) {
        // The scan waits for the connected controller to succeed, so a failure there costs no
        // probing of the bus.
        const QVector<int> ids = scanCanRuxoOnly(ruxo);
        target.ignoreAgain();
        for (int id : ids) {
            if (!ok)
                break;
            target.select(id);
            ok = restoreStep(ruxo, mc, app, failure);
        }
    }
    target.restoreTarget();
    target.endIgnore();

    // Without `can` the working copies already hold the defaults just
    // written to the connected controller.
    if (can && isConnectedToHwRuxo(ruxo)) {
        // Done after a failed step as well, since the working copy may then hold another
        // controller's values.
        if (mc && !readMotor(ruxo)) {
            qCWarning(lcSetup, "Could not restore mc conf");
            ok = false;
        }
        if (app && !readApp(ruxo)) {
            qCWarning(lcSetup, "Could not restore app conf");
            ok = false;
        }
    }
    return ok;
}
