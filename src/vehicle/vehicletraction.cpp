// Vehicle: traction control between the controllers and gesture cruise
// control, judged from every controller's configurations and written into
// the throttle apps.
#include "vehicle.h"

#include "vehicle/traction.h"
#include "vehicle/vehiclelog.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString errorKey = QStringLiteral("error");
const QString whyKey = QStringLiteral("why");
const QString mastersKey = QStringLiteral("masters");
const QString kmhKey = QStringLiteral("kmh");
const QString ccGesture = QStringLiteral("app_adc_conf.cc_gesture");
const QString ccExit = QStringLiteral("app_adc_conf.cc_exit");

// How long a controller has to say whether its build carries cruise control.
constexpr int cruiseProbeMs = 2000;

QVariantMap errorMap(const QString &error)
{
    return {{errorKey, error}};
}

// The traction status of the vehicle: its wheels, read from the motor
// configurations, and its masters, from the app configurations.
QVariantMap tractionStatusOf(VehicleRun &vehicle, bool freewheel)
{
    const QVariantList summaries = vehicle.controllersOnBus();
    const QString listError = VehicleRun::listError(summaries);
    if (!listError.isEmpty())
        return errorMap(listError);

    // A wheel whose controller did not answer cannot be compared: the
    // others are judged, and the wheels are not called comparable.
    QVariantList answered;
    // Keeps the first silent controller's name only; one is enough for the reason shown.
    QString unanswered;
    for (const QVariant &entry : summaries) {
        const QVariantMap summary = entry.toMap();
        if (!summary.value(QStringLiteral("unheard")).toBool())
            answered.append(summary);
        else if (unanswered.isEmpty())
            unanswered = VehicleRun::capitalNameOf(summary.value(QStringLiteral("id")).toInt());
    }
    Traction::Wheels wheels = Traction::judgeWheels(answered, freewheel);
    if (!unanswered.isEmpty()) {
        // judgeWheels saw only those that answered, so the count is put right here: with four
        // listed and one silent it becomes 4, while the spread still comes from the other three.
        wheels.controllers = int(summaries.size());
        wheels.comparable = false;
        wheels.why = Vehicle::tr("%1 did not answer, so the wheels cannot be compared").arg(unanswered);
    }
    QVariantMap status{{QStringLiteral("controllers"), wheels.controllers},
                       {QStringLiteral("spread"), wheels.spread},
                       {QStringLiteral("comparable"), wheels.comparable}};
    if (!wheels.why.isEmpty())
        status.insert(whyKey, wheels.why);

    QVariantList masters;
    const QString error =
        vehicle.eachAppController([&](const VehicleController &controller, ConfigParams *app, QString *) {
            // The section is the prefix of the throttle app's parameter names, such as
            // "app_adc_conf"; setTractionControl builds its parameter names from it in the same
            // way.
            const QString section = Traction::throttleApp(app);
            if (Traction::drivesOthers(section, app))
                masters.append(
                    Traction::master(controller.id, section, app, wheels.erpmPerKmh.value(controller.id)));
            return false;
        });
    if (!error.isEmpty())
        status.insert(errorKey, error);
    status.insert(mastersKey, masters);
    // A reason about the wheels goes before the missing master. Either way "why" is set whenever
    // the master list is empty, which setTractionControl relies on for its answer.
    if (masters.isEmpty() && !status.contains(whyKey))
        status.insert(whyKey, Traction::noMasterText());
    // The first master's difference stands for the whole vehicle, and 0 means there is no master.
    status.insert(kmhKey, masters.isEmpty() ? 0.0 : masters.constFirst().toMap().value(kmhKey).toDouble());
    return status;
}

// Asks the controller forwarding points at whether its firmware build
// carries gesture cruise control: its decoded ADC reply has the cruise
// fields only then.
bool buildHasCruise(Commands *commands, int waitMs)
{
    // Taken before the request goes out, so that replies can be matched to the controller that was
    // asked.
    const int target = commands->sendTarget();
    bool reported = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse Qt timer may be 5 % off, which is 100 ms on a wait of 2000 ms.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the connection's context, so the connection ends with this function and the
    // lambda can't run later on locals that are gone. Connecting before the request keeps an early
    // reply from being missed.
    QObject::connect(commands, &Commands::adcCruiseReceived, &loop, [&](bool hasCruise, int, double, int) {
        // A late reply of another controller says nothing of this one.
        if (commands->replyTarget() != target)
            return;
        reported = hasCruise;
        loop.quit();
    });
    commands->getDecodedAdc();
    timer.start(waitMs);
    loop.exec();
    if (!reported)
        qCDebug(lcVehicle) << "Target" << target << "reported no gesture cruise control";
    return reported;
}

// Reports the first controller that can do gesture cruise control, with its switch and exit level,
// or else one reason why none can. Each probe may take up to probeMs, so a controller is asked
// only if its configuration allows cruise control at all.
QVariantMap cruiseStatusOf(VehicleRun &vehicle, int probeMs)
{
    bool available = false;
    bool on = false;
    double exit = 0;
    QString why;
    const QString error =
        vehicle.eachAppController([&](const VehicleController &, ConfigParams *app, QString *) {
            // One capable controller settles the answer; the remaining ones are not probed.
            if (available)
                return false;
            QString text = Traction::cruiseUnsupported(app);
            if (text.isEmpty() && !buildHasCruise(vehicle.session().commands(), probeMs))
                text = Traction::noCruiseInBuildText();
            if (text.isEmpty()) {
                available = true;
                on = app->getParamBool(ccGesture);
                exit = app->getParamDouble(ccExit);
            } else if (why.isEmpty() || Traction::throttleApp(app) == QLatin1String("app_adc_conf")) {
                // The reason of a controller that reads the throttle through
                // the ADC app tells more than that of one that does not.
                why = text;
            }
            return false;
        });

    QVariantMap status{{QStringLiteral("available"), available}};
    if (!error.isEmpty())
        status.insert(errorKey, error);
    if (available) {
        status.insert(QStringLiteral("on"), on);
        // Without a capable controller the reason can still be empty, for example when the run
        // failed before a configuration was judged; setCruise has a text of its own for that.
        status.insert(QStringLiteral("exit"), exit);
    } else {
        status.insert(whyKey, why);
    }
    return status;
}

} // namespace

double Vehicle::erpmToKmh(double erpm, int polePairs, double gear, double wheel) const
{
    return RideModes::erpmToKmh(erpm, polePairs, gear, wheel);
}

double Vehicle::kmhToErpm(double kmh, int polePairs, double gear, double wheel) const
{
    return RideModes::kmhToErpm(kmh, polePairs, gear, wheel);
}

// The guard is held until the return, so it covers all the reading done by tractionStatusOf.
QVariantMap Vehicle::tractionStatus()
{
    const Busy busy(*this);
    if (busy.refused())
        return errorMap(busyText());
    if (!mSession)
        return errorMap(VehicleRun::notConnectedText());
    VehicleRun vehicle = run();
    return tractionStatusOf(vehicle, mSession->preferences()->speedDashFreewheel());
}

// Judges the vehicle first and writes afterwards, so an error in the reading ends the call before
// a configuration is changed. The one difference in km/h is converted for each master by its own
// motor and wheel figures. 0 turns traction control off.
QString Vehicle::setTractionControl(double kmh)
{
    const Busy busy(*this);
    if (busy.refused())
        return busyText();
    if (kmh < 0)
        return tr("The speed difference can't be negative");
    // NaN passes the test above, as each comparison with it is false, and would further down count
    // as turning the control off.
    if (std::isnan(kmh))
        return tr("The speed difference has to be a number");
    if (!mSession)
        return VehicleRun::notConnectedText();

    VehicleRun vehicle = run();
    const QVariantMap status = tractionStatusOf(vehicle, mSession->preferences()->speedDashFreewheel());
    if (status.contains(errorKey))
        return status.value(errorKey).toString();
    // Turning it off is allowed whatever the wheels.
    if (kmh > 0 && !status.value(QStringLiteral("comparable")).toBool())
        return status.value(whyKey).toString();
    // Turning it off needs a master as well, since the switch sits in a master's throttle app.
    if (status.value(mastersKey).toList().isEmpty())
        return status.value(whyKey).toString();

    // Each master's difference in its own motor's ERPM, from figures read
    // afresh: a read that fails writes nothing.
    const QVariantList summaries = vehicle.controllersOnBus();
    const QString listError = VehicleRun::listError(summaries);
    if (!listError.isEmpty())
        return listError;
    // Keyed by controller id, so that masters with different motors or wheels each get their own
    // factor. An id missing here reads as 0 and is refused below.
    QMap<int, double> erpmPerKmh;
    for (const QVariant &entry : summaries) {
        const QVariantMap summary = entry.toMap();
        erpmPerKmh.insert(summary.value(QStringLiteral("id")).toInt(), Traction::erpmPerKmh(summary));
    }

    vehicle.setUnanswered([](const VehicleController &controller) {
        return tr("%1 did not answer: its traction control was not changed")
            .arg(VehicleRun::capitalNameOf(controller.id));
    });
    return vehicle.eachAppController(
        [&](const VehicleController &controller, ConfigParams *app, QString *error) {
            const QString section = Traction::throttleApp(app);
            // A controller that drives no others is left as it is.
            if (!Traction::drivesOthers(section, app))
                return false;
            if (kmh > 0) {
                // A difference of 0 would cut the faster motor at any difference.
                const double ratio = erpmPerKmh.value(controller.id);
                // Written as a negated comparison so that NaN is refused along with 0 and negative
                // factors.
                if (!(ratio > 0)) {
                    *error = tr("A controller has no pole pairs, gear or wheel size set");
                    return false;
                }
                // The limit is in ERPM: at 250 ERPM per km/h, a difference of 3 km/h becomes 750.
                // It is set before the switch, so a refused value returns without turning the
                // control on.
                if (!VehicleProfile::applyTo(
                        app, {{section + QStringLiteral(".tc_max_diff"), kmh * ratio, QString()}}, error))
                    return false;
            }
            // With 0 only the switch changes, and the stored difference stays in the
            // configuration.
            app->updateParamBool(section + QStringLiteral(".tc"), kmh > 0);
            return true;
        });
}

// The early returns carry "available" as false too, so a reader finds that key in each answer.
QVariantMap Vehicle::cruiseStatus()
{
    const Busy busy(*this);
    if (busy.refused())
        return {{errorKey, busyText()}, {QStringLiteral("available"), false}};
    if (!mSession)
        return {{errorKey, VehicleRun::notConnectedText()}, {QStringLiteral("available"), false}};
    VehicleRun vehicle = run();
    // The shorter wait wins: a vehicle wait of 500 ms stays 500, one of 5000 ms is cut to 2000.
    return cruiseStatusOf(vehicle, std::min(mWaitMs, cruiseProbeMs));
}

// Writes the switch and the exit level to each controller whose configuration allows cruise
// control. The exit level has to be in range even when cruise control is being turned off.
QString Vehicle::setCruise(bool on, double exitLevel)
{
    const Busy busy(*this);
    if (busy.refused())
        return busyText();
    // Both ends are allowed, and the negated form refuses NaN too. The level is a fraction: 0.05
    // is 5 %.
    if (!(exitLevel >= 0.05 && exitLevel <= 0.5))
        return tr("The exit threshold has to be between 5 and 50\u00a0%");
    if (!mSession)
        return VehicleRun::notConnectedText();

    VehicleRun vehicle = run();
    vehicle.setUnanswered([](const VehicleController &controller) {
        return tr("%1 did not answer: its cruise control was not changed")
            .arg(VehicleRun::capitalNameOf(controller.id));
    });
    // Tells a run that changed something from one in which no controller qualified; both can end
    // with an empty result.
    int written = 0;
    const QString result =
        vehicle.eachAppController([&](const VehicleController &, ConfigParams *app, QString *) {
            // Judged from the configuration alone. The build is asked only further down, when
            // nothing was written and a reason is needed.
            if (!Traction::cruiseUnsupported(app).isEmpty())
                return false;
            app->updateParamBool(ccGesture, on);
            app->updateParamDouble(ccExit, exitLevel);
            ++written;
            return true;
        });
    if (!result.isEmpty() || written > 0)
        return result;

    // No controller could take it: say why.
    const QVariantMap status = cruiseStatusOf(vehicle, std::min(mWaitMs, cruiseProbeMs));
    // An error in the reading goes before the reason gathered from the controllers.
    const QString why = status.value(errorKey, status.value(whyKey)).toString();
    return why.isEmpty() ? tr("No controller of this vehicle can do gesture cruise control") : why;
}
