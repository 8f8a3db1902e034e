/*
 * Turns the command layer's asynchronous requests into calls that return the answer, by running a
 * nested event loop until a reply or a timeout. On top of these single measurements sits the
 * detection of all motors, which runs under a DetectAllRun registered for the session so that a
 * cancel can find it. The outer call lowers the battery cut-offs, runs the detection, and then
 * sets or restores them, using the report's opening words to tell success from failure. The
 * session holds one motor and one application configuration, which each read overwrites, so code
 * that visits several controllers reads the addressed one again at the end. Other events are
 * handled during the waits, so the link or a cancel must be checked again after them.
 */
#include "blockingdetect.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/ruxointerface.h"
#include "setup/canbatch.h"
#include "setup/detectallrun.h"
#include "setup/detecttexts.h"
#include "setup/setuplog.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <optional>

namespace {

// Both the marker reportCanNodes() puts in front of a good report and the test
// detectAllFocKeepingCutoffs() applies to it, so the two must keep sharing this constant.
const QString successPrefix = QStringLiteral("Success!");

// Sends a request and runs a nested event loop until `signal` of the command
// layer comes or `timeoutMs` passes; `handler` sees the first reply only.
template<typename Signal, typename Handler, typename Send>
bool awaitReply(Commands *commands, Signal signal, int timeoutMs, Handler handler, Send send)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected before quit, so the handler has stored the reply when the loop ends. The loop is
    // the context object: both connections end with it, and a late reply cannot reach the caller's
    // locals that the handler refers to.
    QObject::connect(commands, signal, &loop, handler);
    QObject::connect(commands, signal, &loop, &QEventLoop::quit);
    send();
    timeout.start(timeoutMs);
    loop.exec();
    // The single-shot timer is still active only if the reply, not the timeout, ended the loop.
    return timeout.isActive();
}

bool readMotorConfig(RuxoInterface *ruxo)
{
    // The request goes out before the wait begins, which relies on the reply being handled in the
    // event loop and not inside getMcconf(). The leading "2" is how Qt's SIGNAL() macro marks a
    // signal's name.
    ruxo->commands()->getMcconf();
    return SignalWait::waitSignal(ruxo->mcConfig(), QStringLiteral("2updated()"),
                                  BlockingDetect::waits().configMs);
}

bool readAppConfig(RuxoInterface *ruxo)
{
    ruxo->commands()->getAppConf();
    return SignalWait::waitSignal(ruxo->appConfig(), QStringLiteral("2updated()"),
                                  BlockingDetect::waits().configMs);
}

} // namespace

// One mutable set shared by all callers; a changed value applies to waits that start afterwards.
BlockingDetect::Waits &BlockingDetect::waits()
{
    static Waits waits;
    return waits;
}

QList<double> BlockingDetect::measureRLBlocking(RuxoInterface *ruxo)
{
    QList<double> result;
    Commands *commands = ruxo->commands();
    awaitReply(
        commands, &Commands::motorRLReceived, waits().rlMs,
        [&](double r, double l, double ldLqDiff) {
            // An empty list doubles as the mark for no reply yet, so a second signal before the
            // loop ends does not replace the first figures.
            if (result.isEmpty())
                result = {r, l, ldLqDiff};
        },
        [&] { commands->measureRL(); });
    return result;
}

double BlockingDetect::measureLinkageOpenloopBlocking(RuxoInterface *ruxo, double current, double erpmPerSec,
                                                      double lowDuty, double resistance, double inductance)
{
    double result = -1;
    bool replied = false;
    Commands *commands = ruxo->commands();
    awaitReply(
        commands, &Commands::motorLinkageReceived, waits().linkageMs,
        [&](double flux) {
            // std::exchange() returns the old flag, so only the first reply is stored. The flag is
            // separate because the flux value itself cannot say whether a reply came.
            if (!std::exchange(replied, true))
                result = flux;
        },
        [&] { commands->measureLinkageOpenloop(current, erpmPerSec, lowDuty, resistance, inductance); });
    return result;
}

QList<int> BlockingDetect::measureHallFocBlocking(RuxoInterface *ruxo, double current)
{
    QList<int> result;
    Commands *commands = ruxo->commands();
    const bool replied = awaitReply(
        commands, &Commands::focHallTableReceived, waits().hallMs,
        [&](const QList<int> &table, int res) {
            // The result code goes in front of the table, so the list is not empty after a reply
            // even if the table is.
            if (result.isEmpty())
                result = QList<int>{res} + table;
        },
        [&] { commands->measureHallFoc(current); });
    // Gives callers a first element to read as the result code in the timeout case too.
    if (!replied && result.isEmpty())
        result.append(-10);
    return result;
}

ENCODER_DETECT_RES BlockingDetect::measureEncoderBlocking(RuxoInterface *ruxo, double current)
{
    ENCODER_DETECT_RES result;
    bool replied = false;
    Commands *commands = ruxo->commands();
    awaitReply(
        commands, &Commands::encoderParamReceived, waits().encoderMs,
        [&](const ENCODER_DETECT_RES &res) {
            if (!std::exchange(replied, true))
                result = res;
        },
        [&] { commands->measureEncoder(current); });
    return result;
}

// Writes `*values` only when a reply came; on a timeout it keeps what the caller had in it, so the
// return value must be checked before the record is used.
bool BlockingDetect::getMcValuesBlocking(RuxoInterface *ruxo, MC_VALUES *values)
{
    bool replied = false;
    Commands *commands = ruxo->commands();
    awaitReply(
        commands, &Commands::valuesReceived, waits().valuesMs,
        [&](const MC_VALUES &v, unsigned int) {
            if (!std::exchange(replied, true))
                *values = v;
        },
        [&] { commands->getValues(); });
    return replied;
}

MC_VALUES BlockingDetect::getMcValuesBlocking(RuxoInterface *ruxo)
{
    MC_VALUES values;
    getMcValuesBlocking(ruxo, &values);
    return values;
}

// Polls the speed until its magnitude is at most `erpmTres`, in either direction: with a limit of
// 50, -80 keeps waiting and -50 is enough. The deadline is looked at between polls only, so the
// call can outlast `timeoutMs` by one unanswered read (waits().valuesMs) and the pause after it.
bool BlockingDetect::waitMotorStop(RuxoInterface *ruxo, double erpmTres, int timeoutMs)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(timeoutMs);
    MC_VALUES values;
    bool replied = getMcValuesBlocking(ruxo, &values);
    while ((!replied || std::abs(values.rpm) > erpmTres) && timer.isActive()) {
        // A read without a reply leaves the record untouched, so it is reset to keep an older
        // speed from standing in for a new one.
        values = MC_VALUES();
        replied = getMcValuesBlocking(ruxo, &values);
        SignalWait::sleepWithEventLoop(100);
    }
    return timer.isActive();
}

// Formats whatever the session holds and requests nothing, so the configurations must have been
// read from the intended controller first. A sensor mode outside 0 to 2 leaves the last field
// blank.
QString BlockingDetect::nodeReport(RuxoInterface *ruxo)
{
    const ConfigParams *mc = ruxo->mcConfig();
    const ConfigParams *app = ruxo->appConfig();
    QString sensors;
    switch (mc->getParamEnum(QStringLiteral("foc_sensor_mode"))) {
    case 0:
        sensors = QStringLiteral("Sensorless");
        break;
    case 1:
        sensors = QStringLiteral("Encoder");
        break;
    case 2:
        sensors = QStringLiteral("Hall Sensors");
        break;
    default:
        break;
    }
    // The scale converts the stored unit to the printed one: a resistance of 0.015 ohm times 1e3
    // prints as "15.00" mΩ.
    const auto fixed = [&](const char *name, double scale) {
        return QString::number(mc->getParamDouble(QLatin1String(name)) * scale, 'f', 2);
    };
    return QStringLiteral("RUXO ID            : %1\n")
               .arg(app->getParamInt(QStringLiteral("controller_id"))) +
           QStringLiteral("Motor current      : %1 A\n").arg(fixed("l_current_max", 1)) +
           QStringLiteral("Motor R            : %1 mΩ\n").arg(fixed("foc_motor_r", 1e3)) +
           QStringLiteral("Motor L            : %1 µH\n").arg(fixed("foc_motor_l", 1e6)) +
           QStringLiteral("Motor Lq-Ld        : %1 µH\n").arg(fixed("foc_motor_ld_lq_diff", 1e6)) +
           QStringLiteral("Motor Flux Linkage : %1 mWb\n").arg(fixed("foc_motor_flux_linkage", 1e3)) +
           QStringLiteral("Temp Comp          : %1\n")
               .arg(mc->getParamBool(QStringLiteral("foc_temp_comp")) ? QStringLiteral("True")
                                                                      : QStringLiteral("False")) +
           QStringLiteral("Sensors            : %1").arg(sensors);
}

bool BlockingDetect::readConfigs(RuxoInterface *ruxo)
{
    // Both reads are made before the results are combined; a short-circuited second read would
    // leave another controller's application configuration in the session.
    const bool mc = readMotorConfig(ruxo);
    const bool app = readAppConfig(ruxo);
    return mc && app;
}

QString BlockingDetect::addressedReport(RuxoInterface *ruxo, const QString &who, bool read)
{
    // A controller whose configuration did not come says so rather than
    // showing figures the session still holds from another.
    return read ? nodeReport(ruxo) : QStringLiteral("%1: its configuration could not be read.").arg(who);
}

// Builds the success report: first the addressed controller, then each one found on the bus,
// addressed in turn through the command layer. When the bus is included and commands are already
// forwarded, the first block is left out and the report consists of the scanned controllers.
QString BlockingDetect::reportCanNodes(RuxoInterface *ruxo, bool detectCan, SetupFailure *failure)
{
    Commands *commands = ruxo->commands();
    // The addressed controller's figures, read again: the detection has
    // just changed them.
    const bool addressedRead = readConfigs(ruxo);
    QString report;
    if (!detectCan || !commands->getSendCan())
        report = addressedReport(ruxo, QStringLiteral("RUXO"), addressedRead);
    const QVector<int> ids = detectCan ? CanBatch::scanCanRuxoOnly(ruxo) : QVector<int>();

    // The loop below points the command layer at each node, so the caller's addressing is kept
    // here and put back after the loop, which the break on old firmware reaches as well.
    const bool savedSendCan = commands->getSendCan();
    const int savedCanId = commands->getCanSendId();
    ruxo->ignoreCanChange(true);
    if (!ids.isEmpty())
        report += QStringLiteral("\n\nRUXOs on CAN-bus:");
    for (int id : ids) {
        commands->setSendCan(true, id);
        if (!CanBatch::checkFwCompatibility(ruxo)) {
            // The blocks gathered so far stay in the report, which still counts as a success; the
            // remaining ids are not visited.
            CanBatch::refuseFirmware(failure);
            break;
        }
        const bool read = readConfigs(ruxo);
        report += QStringLiteral("\n\n") + addressedReport(ruxo, QStringLiteral("RUXO %1").arg(id), read);
    }
    commands->setSendCan(savedSendCan, savedCanId);
    ruxo->ignoreCanChange(false);
    // The session now holds the last node's figures. This brings back those of the addressed
    // controller, from which detectAllFocKeepingCutoffs() then takes the battery cell count.
    readConfigs(ruxo);
    return successPrefix + QStringLiteral("\n\n") + report;
}

QString BlockingDetect::addressedName(RuxoInterface *ruxo)
{
    const Commands *commands = ruxo->commands();
    return commands->getSendCan() ? QStringLiteral("RUXO %1").arg(commands->getCanSendId())
                                  : QStringLiteral("this RUXO");
}

QString BlockingDetect::detectAllFoc(RuxoInterface *ruxo, bool detectCan, double maxPowerLoss,
                                     double minCurrentIn, double maxCurrentIn, double openloopRpm,
                                     double slErpm, SetupFailure *failure)
{
    if (!ruxo->isPortConnected())
        return QStringLiteral("Detection failed. Reason:\n%1").arg(notConnectedText());
    // The run of a caller that keeps the cut-offs, or one of its own.
    std::optional<DetectAllRun> ownRun;
    // Sharing the outer run lets a cancel made while the cut-offs were being lowered stop the
    // detection here. A run of its own lives in `ownRun` until this function returns.
    DetectAllRun *run = DetectAllRun::running(ruxo);
    if (!run)
        run = &ownRun.emplace(ruxo);
    if (run->cancelled())
        return cancelledText();

    Commands *commands = ruxo->commands();
    // Taken before the detection, which changes the configuration; it is used to word a negative
    // result code.
    const double heldLimit = ruxo->mcConfig()->getParamDouble(QStringLiteral("l_current_max"));
    commands->disableAppOutput(detectionAppOffMs, true);
    // Events are handled during this pause, so a cancel can arrive in it; the check that follows
    // then keeps the request from being sent.
    SignalWait::sleepWithEventLoop(100);
    if (!run->cancelled())
        commands->detectAllFoc(detectCan, maxPowerLoss, minCurrentIn, maxCurrentIn, openloopRpm, slErpm);

    int result = 0;
    // Also called when the request was held back, so that every way the run can end passes through
    // the switch below.
    const DetectAllRun::End end = run->await(waits().detectAllMs, waits().linkCheckMs, &result);

    QString report;
    switch (end) {
    case DetectAllRun::End::LinkLost:
        report = QStringLiteral("Detection failed. Reason:\n%1")
                     .arg(QStringLiteral("RUXO disconnected during detection."));
        break;
    case DetectAllRun::End::NoAnswer:
        // The wait is printed in seconds with up to four digits: 180000 ms gives "180", and a
        // shortened 250 ms gives "0.25".
        report = QStringLiteral("Detection timed out.\n") +
                 tr("%1 in %2 s; the motors were told to stop.")
                     .arg(DetectTexts::noAnswerFrom(addressedName(ruxo)))
                     .arg(waits().detectAllMs / 1000.0, 0, 'g', 4);
        break;
    case DetectAllRun::End::Cancelled:
        report = cancelledText();
        break;
    case DetectAllRun::End::Answered:
        // Zero and positive codes are success; only then are the figures read back from the
        // controllers.
        if (result < 0)
            report = QStringLiteral("Detection failed. Reason:\n%1")
                         .arg(DetectTexts::resultCodeText(result, heldLimit));
        else
            report = reportCanNodes(ruxo, detectCan, failure);
        break;
    }
    // A stopped run's zero-current tails give the inputs back once the
    // motors have had their last zero.
    if (end == DetectAllRun::End::Answered || end == DetectAllRun::End::LinkLost)
        commands->disableAppOutput(0, true);
    return report;
}

QString BlockingDetect::cancelledText()
{
    return tr("Detection cancelled; the motors were told to stop.");
}

QString BlockingDetect::notConnectedText()
{
    return tr("Not connected to the RUXO. Please connect in order to run detection.");
}

bool BlockingDetect::cancelDetectAllFoc(const RuxoInterface *ruxo)
{
    return DetectAllRun::cancel(ruxo);
}

// Reads the cut-off back from each controller instead of relying on what was sent. One that cannot
// be read, or a lost link, counts as still low, so the warning errs on the side of naming too
// many.
QStringList BlockingDetect::controllersAtDetectionCutoff(RuxoInterface *ruxo, const QVector<int> &canIds)
{
    QList<int> targets;
    ruxo->canTmpOverride(false, 0);
    const bool connectedIsMotorController = CanBatch::isConnectedToHwRuxo(ruxo);
    ruxo->canTmpOverrideEnd();
    // -1 stands for the directly connected controller, which is listed only if it is a motor
    // controller; the other entries are CAN ids.
    if (connectedIsMotorController)
        targets.append(-1);
    targets += canIds;
    QStringList low;
    for (int id : std::as_const(targets)) {
        const QString name = id < 0 ? QStringLiteral("this RUXO") : QStringLiteral("RUXO %1").arg(id);
        if (!ruxo->isPortConnected()) {
            low.append(name);
            continue;
        }
        // Maps -1 to (false, 0), the direct connection, and an id such as 5 to (true, 5). The
        // override must last until the configuration has been read.
        ruxo->canTmpOverride(id >= 0, std::max(id, 0));
        const bool read = readMotorConfig(ruxo);
        const double cut = ruxo->mcConfig()->getParamDouble(QStringLiteral("l_battery_cut_start"));
        ruxo->canTmpOverrideEnd();
        // The small margin absorbs rounding in the stored value: 6.0000005 V still counts as 6 V,
        // while 6.1 V does not. Only the start of the cut-off range is compared.
        if (!read || cut <= detectionCutoffVolts + 1e-6)
            low.append(name);
    }
    // The loop left the last target's configuration in the session, so the normally addressed
    // controller is read again.
    if (ruxo->isPortConnected())
        readMotorConfig(ruxo);
    return low;
}

QString BlockingDetect::warnLowCutoffs(RuxoInterface *ruxo, const QVector<int> &canIds, SetupFailure *failure)
{
    const QStringList low = controllersAtDetectionCutoff(ruxo, canIds);
    if (low.isEmpty())
        return {}; // read back: none is left at 6 V
    const QString warning =
        QStringLiteral(
            "The battery cut-offs could not be set back: they are still 6 V on %1. Set them before "
            "riding.")
            .arg(low.join(QStringLiteral(", ")));
    if (failure)
        *failure = {QStringLiteral("Battery Cut-offs"), warning};
    return warning;
}

// Leaves the cut-offs in one of three states: set from the battery configuration after a success,
// put back to the values read at the start, or still low and named in a warning. An empty return
// means that no detection was started.
QString BlockingDetect::detectAllFocKeepingCutoffs(RuxoInterface *ruxo, QVector<int> canIds, bool detectCan,
                                                   double maxPowerLoss, double minCurrentIn,
                                                   double maxCurrentIn, double openloopRpm, double slErpm,
                                                   bool cautious, SetupFailure *failure)
{
    if (!ruxo->isPortConnected()) {
        SetupFailure::note(failure, tr("Detect Motors"), notConnectedText());
        return {};
    }
    // Registered before the cut-offs are lowered: a cancel while they are
    // asks for no detection, and they are put back.
    DetectAllRun run(ruxo);
    run.setBusTargets(canIds);
    // The cut-offs to put back are the board's own: the configuration shown
    // may still be the one cached from an earlier connection.
    if (!readMotorConfig(ruxo)) {
        SetupFailure::note(failure, tr("Read Motor Configuration"),
                           tr("Could not read motor configuration."));
        return {};
    }
    const ConfigParams *mc = ruxo->mcConfig();
    // Copied as numbers because `mc` points at the live configuration, which later reads
    // overwrite, including with the lowered cut-offs.
    const double cutStart = mc->getParamDouble(QStringLiteral("l_battery_cut_start"));
    const double cutEnd = mc->getParamDouble(QStringLiteral("l_battery_cut_end"));
    if (!CanBatch::setBatteryCutCan(ruxo, canIds, detectionCutoffVolts, detectionCutoffVolts, failure)) {
        // The controllers before the one that failed took 6 V: put them back.
        if (!ruxo->isPortConnected() || !CanBatch::setBatteryCutCan(ruxo, canIds, cutStart, cutEnd, failure))
            warnLowCutoffs(ruxo, canIds, failure);
        return {};
    }

    // detectAllFoc() finds the run registered above and uses it, so one cancel covers both the
    // cut-off steps and the detection.
    QString report =
        detectAllFoc(ruxo, detectCan, maxPowerLoss, minCurrentIn, maxCurrentIn, openloopRpm, slErpm, failure);
    const bool success = report.startsWith(successPrefix);
    bool set = false;
    if (success && ruxo->isPortConnected()) {
        // Cut-offs worked out from no cells would be 0 V on every controller.
        if (mc->getParamInt(QStringLiteral("si_battery_cells")) >= 1)
            set = CanBatch::setBatteryCutCanFromCurrentConfig(ruxo, canIds, cautious, failure);
        else
            qCWarning(lcSetup) << "detection: no battery cells set, the cut-offs are put back as they were";
    }
    // Reached with `set` false after a failed or cancelled detection, without a cell count, or
    // when the new cut-offs could not be set; each falls back to the earlier values.
    if (!set && ruxo->isPortConnected())
        set = CanBatch::setBatteryCutCan(ruxo, canIds, cutStart, cutEnd, failure);
    if (set)
        return report;

    qCWarning(lcSetup) << "Could not restore the battery cutoffs after detection";
    // A failed write does not prove that a controller is still low, so the values are read back,
    // and without any low one the report stays as it is.
    const QString warning = warnLowCutoffs(ruxo, canIds, failure);
    if (warning.isEmpty())
        return report;
    // The marker is cut off and replaced: "Success!" followed by the figures becomes the warning
    // headline, the warning and then the same figures. The result no longer starts with
    // successPrefix, so a caller testing for it does not take this for a plain success.
    if (success)
        report = QStringLiteral("Detection done, but with a warning.\n\n") + warning +
                 report.mid(successPrefix.size());
    else
        report = warning + QStringLiteral("\n\n") + report;
    return report;
}
