// The batch operations on motor-configuration values: copied parameters, the
// battery cut-offs, the motor direction and its test spin.
#include "canbatch.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/canforwarding.h"
#include "session/ruxointerface.h"
#include "setup/directtarget.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString invertDirection = QStringLiteral("m_invert_direction");

struct CellVolts
{
    double cutStart, cutEnd, regenStart, regenEnd;
};

// Only the discharge limits depend on cautious: 10 Li-ion cells give 34 V and 30 V when cautious,
// 27 V and 25 V otherwise, while the regen limits stay the same. An unknown type gives no limits
// at all.
std::optional<CellVolts> cellVolts(int type, bool cautious)
{
    switch (type) {
    case 0: // Li-ion, 3.0 to 4.2 V
        return cautious ? CellVolts{3.4, 3.0, 4.05, 4.15} : CellVolts{2.7, 2.5, 4.05, 4.15};
    case 1: // LiFePO4, 2.6 to 3.6 V
        return cautious ? CellVolts{2.9, 2.6, 3.45, 3.55} : CellVolts{2.5, 2.2, 3.45, 3.55};
    default:
        return std::nullopt;
    }
}

// A total rounded to 0.1 V, half up.
double tenths(double volts)
{
    // Adding 0.5 before trunc rounds half up for positive totals only, which the caller ensures by
    // requiring at least one cell: 13.86 becomes 139.1, then 139, then 13.9.
    return std::trunc(volts * 10.0 + 0.5) / 10.0;
}

} // namespace

// Only calculates; the caller applies the result. Each key in values must also be in names,
// because only named parameters are copied to the targets. The battery type and cell count are
// named too, so that they travel with the limits derived from them.
std::optional<CanBatch::Cutoffs> CanBatch::cutoffsFor(const Battery &battery)
{
    const std::optional<CellVolts> cell = cellVolts(battery.type, battery.cautious);
    if (!cell)
        return std::nullopt;

    Cutoffs cutoffs;
    cutoffs.values = {{QStringLiteral("l_battery_cut_start"), cell->cutStart * battery.cells},
                      {QStringLiteral("l_battery_cut_end"), cell->cutEnd * battery.cells}};
    cutoffs.names = {QStringLiteral("l_battery_cut_start"), QStringLiteral("l_battery_cut_end"),
                     QStringLiteral("si_battery_type"), QStringLiteral("si_battery_cells")};

    // With 0 cells the regen end would be 0 V and the start -1 V, so both are left out.
    if (battery.cells >= 1) {
        // The end is settled first because the start must stay at least 1 V below it. For 10
        // Li-ion cells and a maxVin of 42 V, the end drops from 41.5 to 41 V and the start from
        // 40.5 to 40 V.
        double regenEnd = tenths(cell->regenEnd * battery.cells);
        if (battery.maxVin > 0 && regenEnd > battery.maxVin - 1)
            regenEnd = battery.maxVin - 1;
        double regenStart = tenths(cell->regenStart * battery.cells);
        if (regenStart > regenEnd - 1)
            regenStart = regenEnd - 1;
        cutoffs.values.append({QStringLiteral("l_battery_regen_cut_start"), regenStart});
        cutoffs.values.append({QStringLiteral("l_battery_regen_cut_end"), regenEnd});
        cutoffs.names << QStringLiteral("l_battery_regen_cut_start")
                      << QStringLiteral("l_battery_regen_cut_end");
    }

    // Regenerative braking may not charge harder than the pack's capacity.
    if (battery.ampHours > 0 && battery.inCurrentMin < -battery.ampHours) {
        // A 20 Ah pack turns a limit of -60 A into -20 A; a limit of -10 A is already milder and
        // is neither set nor copied.
        cutoffs.values.append({QStringLiteral("l_in_current_min"), -battery.ampHours});
        cutoffs.names << QStringLiteral("l_in_current_min");
    }
    return cutoffs;
}

// For a duty of 0.2 over 2000 ms, 500 ms gives 0.1 and 1000 ms gives 0.2, while 1500 ms computes
// 0.3 and is held at 0.2. Comparing magnitudes makes a negative duty behave the same way.
double CanBatch::rampDuty(double duty, int elapsedMs, int ms)
{
    if (ms <= 0)
        return duty;
    // A coarse timer can report more time left than it was started with:
    // the ramp never runs the other way.
    const double ramped = 2.0 * duty * std::max(elapsedMs, 0) / ms;
    return std::abs(ramped) <= std::abs(duty) ? ramped : duty;
}

// --- Copied parameters -------------------------------------------------------

bool CanBatch::copyStep(RuxoInterface *ruxo, const Carried &carried, SetupFailure *failure)
{
    if (!checkFwCompatibility(ruxo)) {
        refuseFirmware(failure);
        return false;
    }
    // Without a fresh read the working copy could still hold another controller's values, and the
    // write would give them to this one.
    if (!readMotor(ruxo)) {
        SetupFailure::note(failure, tr("Read Motor Configuration"),
                           tr("Could not read motor configuration."));
        return false;
    }
    // The working copy now holds the target's values; only the carried ones
    // change.
    ConfigParams *mc = ruxo->mcConfig();
    for (const auto &[name, param] : carried)
        mc->updateParamFromOther(name, param, nullptr);
    if (!writeMotor(ruxo)) {
        SetupFailure::note(failure, tr("Write Motor Configuration"),
                           tr("Could not write motor configuration."));
        return false;
    }
    return true;
}

bool CanBatch::setMcParamsFromCurrentConfigAllCan(RuxoInterface *ruxo, QVector<int> canIds,
                                                  QStringList params, SetupFailure *failure)
{
    Carried carried;
    // The copies are taken now because each successful read in the run replaces the working copy
    // with a target's values.
    for (const QString &name : params)
        carried.append({name, ruxo->mcConfig()->getParamCopy(name)});

    CanForwarding &can = *ruxo->canForwarding();
    bool ok = false;
    bool connectedDone;
    {
        const CanForwarding::Scope target(can, false, 0);
        // A connected device of another hardware type counts as done and the run goes on to the
        // bus; a failed copyStep here means that no id is addressed.
        connectedDone = !isConnectedToHwRuxo(ruxo) || copyStep(ruxo, carried, failure);
    }
    if (connectedDone) {
        ok = true;
        for (int id : canIds) {
            const CanForwarding::Scope target(can, true, id);
            if (isConnectedToHwRuxo(ruxo) && !copyStep(ruxo, carried, failure)) {
                ok = false;
                break;
            }
        }
    }

    // The working copy shows the restored target again.
    if (!readMotor(ruxo)) {
        SetupFailure::note(failure, tr("Read Motor Configuration"),
                           tr("Could not read motor configuration."));
        // False can therefore also mean that the writes succeeded but the working copy could not
        // be refreshed.
        ok = false;
    }
    return ok;
}

bool CanBatch::setBatteryCutCan(RuxoInterface *ruxo, QVector<int> canIds, double cutStart, double cutEnd,
                                SetupFailure *failure)
{
    ConfigParams *mc = ruxo->mcConfig();
    // The limits go into the working copy because the shared run takes its values from there; its
    // final read then replaces them with the restored target's.
    mc->updateParamDouble(QStringLiteral("l_battery_cut_start"), cutStart, nullptr);
    mc->updateParamDouble(QStringLiteral("l_battery_cut_end"), cutEnd, nullptr);
    return setMcParamsFromCurrentConfigAllCan(
        ruxo, canIds, {QStringLiteral("l_battery_cut_start"), QStringLiteral("l_battery_cut_end")}, failure);
}

bool CanBatch::setBatteryCutCanFromCurrentConfig(RuxoInterface *ruxo, QVector<int> canIds, bool cautious,
                                                 SetupFailure *failure)
{
    ConfigParams *mc = ruxo->mcConfig();
    Battery battery;
    // The inputs are collected before the working copy changes, since l_in_current_min is read
    // here and may be overwritten below.
    battery.type = mc->getParamEnum(QStringLiteral("si_battery_type"));
    battery.cells = mc->getParamInt(QStringLiteral("si_battery_cells"));
    battery.cautious = cautious;
    battery.maxVin = mc->getParamDouble(QStringLiteral("l_max_vin"));
    battery.ampHours = mc->getParamDouble(QStringLiteral("si_battery_ah"));
    battery.inCurrentMin = mc->getParamDouble(QStringLiteral("l_in_current_min"));

    const std::optional<Cutoffs> cutoffs = cutoffsFor(battery);
    if (!cutoffs)
        return false;
    for (const auto &[name, value] : cutoffs->values)
        mc->updateParamDouble(name, value, nullptr);
    return setMcParamsFromCurrentConfigAllCan(ruxo, canIds, cutoffs->names, failure);
}

// --- Motor direction ---------------------------------------------------------

bool CanBatch::setInvertDirection(RuxoInterface *ruxo, int canId, bool inverted, SetupFailure *failure)
{
    DirectTarget target(ruxo);
    target.select(canId);
    // Stays false when the firmware is refused, the read times out or the write is not
    // acknowledged; after a failed read nothing is written.
    bool written = false;
    if (checkFwCompatibility(ruxo)) {
        if (readMotor(ruxo)) {
            ruxo->mcConfig()->updateParamBool(invertDirection, inverted, nullptr);
            written = writeMotor(ruxo);
        }
    } else {
        refuseFirmware(failure);
    }
    target.restoreTarget();
    const bool reread = readMotor(ruxo);
    target.endIgnore();
    return written && reread;
}

bool CanBatch::getInvertDirection(RuxoInterface *ruxo, int canId, SetupFailure *failure)
{
    DirectTarget target(ruxo);
    target.select(canId);
    bool value = false;
    if (checkFwCompatibility(ruxo)) {
        // Out of time, the value the working copy already held stands.
        readMotor(ruxo);
        // Taken before the target is restored, because the next read replaces the working copy.
        value = ruxo->mcConfig()->getParamBool(invertDirection);
        target.restoreTarget();
        readMotor(ruxo);
    } else {
        refuseFirmware(failure);
        target.restoreTarget();
    }
    target.endIgnore();
    return value;
}

QString CanBatch::testDirection(RuxoInterface *ruxo, int canId, double duty, int ms, SetupFailure *failure)
{
    Commands *commands = ruxo->commands();
    // The throttle inputs of the whole bus stay off while the motor spins.
    commands->disableAppOutput(ms, true);
    SignalWait::sleepWithEventLoop(100);

    // The scope lasts until the function returns, so the duty commands and the final setCurrent go
    // to the same target.
    const CanForwarding::Scope target(*ruxo->canForwarding(), canId >= 0, canId);
    if (!checkFwCompatibility(ruxo)) {
        refuseFirmware(failure);
        return QStringLiteral("FW not up to date");
    }

    QString result = QStringLiteral("Ok");
    QEventLoop loop;
    QTimer run;
    run.setSingleShot(true);
    run.setTimerType(Qt::PreciseTimer);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // Two timers drive one loop: run ends it after ms, and tick sends a new duty every 40 ms or
    // ends it early when the port is no longer connected.
    QObject::connect(&run, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!ruxo->isPortConnected()) {
            result = QStringLiteral("RUXO disconnected.");
            loop.quit();
            return;
        }
        // With 1500 of 2000 ms remaining, elapsed is 500 and rampDuty gives half the duty.
        const int elapsed = ms - run.remainingTime();
        commands->setDutyCycle(rampDuty(duty, elapsed, ms));
    });
    run.start(ms);
    tick.start(40);
    loop.exec();

    // Sent on both ways out of the loop, so the last duty is not simply left standing.
    commands->setCurrent(0);
    return result;
}
