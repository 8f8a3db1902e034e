// Vehicle: the ride modes, their PIN, and applying one to every controller.
#include "vehicle.h"

#include "vehicle/controllermemory.h"
#include "vehicle/traction.h"
#include "vehicle/vehiclelog.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "protocol/datatypes.h"
#include "session/canforwarding.h"
#include "session/ruxointerface.h"

#include <QSet>
#include <QSettings>
#include <QUuid>

namespace {

const QString modesKey = QStringLiteral("simple/rideModes");
const QString modeNowKey = QStringLiteral("simple/rideModeNow");
const QString pinKey = QStringLiteral("simple/rideModePin");
const QString saltKey = QStringLiteral("simple/rideModePinSalt");
// Compared as a whole string by waitAck(), so the limits count as taken only when an
// acknowledgement has exactly this text.
const QString tempLimitsAck = QStringLiteral("COMM_SET_MCCONF_TEMP Write OK");

// An absent list and an empty one look the same here, and both give the defaults. Saving an empty
// list therefore brings the defaults back rather than leaving the rider without modes.
QList<RideMode> savedModes()
{
    const QVariantList list = QSettings().value(modesKey).toList();
    if (list.isEmpty())
        return RideModes::defaults();
    QList<RideMode> modes;
    for (const QVariant &entry : list)
        modes.append(RideMode::fromMap(entry.toMap()));
    return modes;
}

// The last saved mode of that name.
const RideMode *modeNamed(const QList<RideMode> &modes, const QString &name)
{
    // Points into `modes`, so the result lives only as long as the caller's list does. Names are
    // compared with their case here, while saveRideModes() folds it.
    const RideMode *found = nullptr;
    for (const RideMode &mode : modes) {
        if (mode.name == name)
            found = &mode;
    }
    return found;
}

} // namespace

QVariantList Vehicle::rideModes() const
{
    QVariantList maps;
    for (const RideMode &mode : savedModes())
        maps.append(mode.toMap());
    return maps;
}

// All or nothing: each entry is checked before the single write at the end, so an error leaves the
// stored list as it was. An empty result means saved.
QString Vehicle::saveRideModes(const QVariantList &modes)
{
    QVariantList maps;
    QSet<QString> names;
    int legal = 0;
    for (const QVariant &entry : modes) {
        const RideMode mode = RideMode::fromMap(entry.toMap());
        const QString problem = mode.check();
        if (!problem.isEmpty())
            return tr("%1: %2").arg(mode.name.isEmpty() ? tr("A mode") : mode.name, problem);
        // "Eco" and "ECO" fold to the same key, so the second one is turned down.
        const QString folded = mode.name.toCaseFolded();
        if (names.contains(folded))
            return tr("Two modes are called %1").arg(mode.name);
        names.insert(folded);
        legal += mode.legal ? 1 : 0;
        maps.append(mode.toMap());
    }
    if (legal > 1)
        return tr("There can be one legal mode");
    QSettings().setValue(modesKey, maps);
    return {};
}

// The last mode that applyRideMode() finished without an error, as remembered in the settings; it
// is not asked of a controller.
QString Vehicle::rideModeNow() const
{
    return QSettings().value(modeNowKey).toString();
}

bool Vehicle::rideModePinSet() const
{
    return !QSettings().value(pinKey).toString().isEmpty();
}

// A PIN already set has to be given before it can be changed or removed, which is why this check
// comes ahead of the one for an empty new PIN. With none stored, `oldPin` is not looked at.
QString Vehicle::setRideModePin(const QString &oldPin, const QString &pin)
{
    QSettings settings;
    const QString stored = settings.value(pinKey).toString();
    if (!stored.isEmpty() && RideModes::pinHash(oldPin, settings.value(saltKey).toString()) != stored)
        return tr("That is not the current PIN");
    if (pin.isEmpty()) {
        settings.remove(pinKey);
        return {};
    }
    if (pin.size() < 4)
        return tr("A PIN needs four or more digits");
    // A new salt for each PIN, so the same digits set twice give different stored hashes. It is
    // kept beside the hash because applyRideMode() needs it to hash the PIN the rider types.
    const QString salt = QUuid::createUuid().toString(QUuid::WithoutBraces);
    settings.setValue(saltKey, salt);
    settings.setValue(pinKey, RideModes::pinHash(pin, salt));
    return {};
}

QString Vehicle::applyRideMode(const QString &name, const QString &pin)
{
    // Held until the function returns, so the scan, the writes and the closing reads all happen
    // under one claim.
    const Busy busy(*this);
    if (busy.refused())
        return busyText();

    const QList<RideMode> modes = savedModes();
    const RideMode *chosen = modeNamed(modes, name);
    if (!chosen)
        return tr("No mode called %1").arg(name);
    const RideMode mode = *chosen;
    if (mode.legal && !mode.enabled)
        return tr("The legal mode is not turned on");
    // Checked again because savedModes() builds modes from the settings without checking them.
    const QString problem = mode.check();
    if (!problem.isEmpty())
        return problem;

    // Leaving an enabled legal mode needs the PIN, when one is set.
    const RideMode *current = modeNamed(modes, rideModeNow());
    // Going into the legal mode, or from one mode that is not legal to another, asks for nothing.
    if (current && current->legal && current->enabled && !mode.legal && rideModePinSet()) {
        // A fixed, untranslated word instead of a message, so the caller can tell "ask for the
        // PIN" from an error to show.
        if (pin.isEmpty())
            return QStringLiteral("pin");
        QSettings settings;
        if (RideModes::pinHash(pin, settings.value(saltKey).toString()) != settings.value(pinKey).toString())
            return tr("That is not the PIN");
    }

    // Comes after the checks on the mode and the PIN, so those are reported even without a link.
    if (!mSession || !mSession->isPortConnected())
        return VehicleRun::notConnectedText();
    VehicleRun vehicle = run();
    const QString error = applyRideModeTo(mode, RideModes::stored(mode, modes), vehicle);
    // The controller forwarding points at shows its own settings again.
    vehicle.readMcconf();
    // Both sets were filled by the visited controllers, so both are read again, after a failed run
    // as well.
    vehicle.readAppconf();
    // The result also holds the lines for controllers that did not answer, so the mode becomes the
    // current one only when each controller of the vehicle was reached.
    if (error.isEmpty())
        QSettings().setValue(modeNowKey, mode.name);
    return error;
}

// Finds the controllers and hands them to the overload below. An empty result means that the whole
// vehicle has the mode; otherwise the run's error comes first and the silent controllers after it.
QString Vehicle::applyRideModeTo(const RideMode &mode, bool store, VehicleRun &vehicle)
{
    const QList<VehicleController> controllers = vehicle.controllers();
    if (controllers.isEmpty())
        return VehicleRun::noControllerText();
    // The others ride in the mode; one that did not answer is named.
    vehicle.setUnanswered([](const VehicleController &controller) {
        return tr("%1 did not answer: the ride mode was not sent to it")
            .arg(VehicleRun::capitalNameOf(controller.id));
    });
    return VehicleRun::joined(applyRideModeTo(mode, store, controllers, vehicle),
                              vehicle.unansweredText(controllers));
}

// Needs a live session, which applyRideMode() has checked. Stops at the first error, and the
// controllers before it keep the mode.
QString Vehicle::applyRideModeTo(const RideMode &mode, bool store,
                                 const QList<VehicleController> &controllers, VehicleRun &vehicle)
{
    Commands *commands = mSession->commands();
    QSettings settings;
    for (const VehicleController &controller : controllers) {
        // Skipped, but still counted in the plan below: with two controllers and one silent, the
        // plan is made for 2.
        if (!controller.answered)
            continue;
        // Lasts for this pass of the loop, also when it leaves by `continue` or `return`. Id -1
        // gives (false, 0), the connected board; id 20 gives (true, 20).
        const CanForwarding::Scope visit(*mSession->canForwarding(), controller.id >= 0,
                                         std::max(controller.id, 0));
        if (!vehicle.readMcconf())
            return tr("Could not read the configuration of %1").arg(VehicleRun::nameOf(controller.id));

        ConfigParams *mc = mSession->mcConfig();
        const auto value = [mc](const char *name) { return mc->getParamDouble(QLatin1String(name)); };
        const ControllerMemory memory(settings, controller.id, controller.uuid);
        // The limits before any mode are taken once, so modes never compound.
        // A drive share the rider chose stays the base share. They are on the
        // disk before the mode's limits go to the controller.
        if (!memory.modeBase()) {
            memory.setModeBase({value("l_max_erpm"), value("l_watt_max"), value("l_in_current_max")});
            // With no share saved, a controller standing at 0.8 has 0.8 saved as its share; a
            // share of 0.6 saved earlier stays 0.6.
            if (!memory.share())
                memory.setShare(value("l_current_max_scale"));
            if (!ControllerMemory::keep(settings))
                return ControllerMemory::notKeptText(controller.id);
        }
        const ControllerMemory::ModeBase base = *memory.modeBase();
        // Planned from the base, not from the limits just read: with a base of 500 W and a last
        // mode that left 250 W, the plan still starts from 500. The configuration counts poles and
        // the plan takes pole pairs, so 14 becomes 7.
        const RideModePlan plan =
            RideModes::plan(mode, int(controllers.size()), memory.share().value_or(1),
                            mc->getParamInt(QStringLiteral("si_motor_poles")) / 2, value("si_gear_ratio"),
                            value("si_wheel_diameter"), base.erpm, base.watt, base.inMax);

        // The command carries the whole set of limits, so those the mode does not touch, such as
        // the duty range and the minimum power, are filled with what was just read from this
        // controller.
        MCCONF_TEMP limits;
        limits.current_min_scale = plan.regenShare;
        limits.current_max_scale = plan.driveShare;
        limits.erpm_or_speed_min = value("l_min_erpm");
        limits.erpm_or_speed_max = plan.erpmLimit;
        limits.duty_min = value("l_min_duty");
        limits.duty_max = value("l_max_duty");
        limits.watt_min = value("l_watt_min");
        limits.watt_max = plan.powerLimit;
        commands->setMcconfTempBattery(limits, store, value("l_in_current_min"), plan.batteryLimit);
        if (!vehicle.waitAck(tempLimitsAck))
            return tr("%1 did not confirm the mode").arg(VehicleRun::capitalNameOf(controller.id));

        // The throttle curve, on the application that reads the throttle.
        if (!vehicle.readAppconf())
            continue;
        ConfigParams *app = mSession->appConfig();
        const QString throttle = Traction::throttleApp(app);
        // No application of this controller reads a throttle: it keeps the motor limits just sent,
        // and the run goes on to the next.
        if (throttle.isEmpty())
            continue;
        app->updateParamDouble(throttle + QStringLiteral(".throttle_exp"),
                               RideModes::throttleExp(mode.response));
        // A negative ramp means that the mode sets none, and the controller's own stays; 0 is a
        // ramp time and is written.
        if (mode.rampS >= 0)
            app->updateParamDouble(throttle + QStringLiteral(".ramp_time_pos"), mode.rampS);
        // Follows the same flag as the motor limits, so the curve and the limits of one mode are
        // both stored or both temporary.
        if (!ConfirmedWrite::send(commands,
                                  store ? ConfirmedWrite::Config::App : ConfirmedWrite::Config::AppNoStore))
            return tr("The throttle's controller did not confirm the mode");
    }
    return {};
}
