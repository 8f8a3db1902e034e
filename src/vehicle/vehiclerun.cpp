/*
 * Goes through the vehicle's motor controllers one at a time, turning CAN forwarding to each while
 * it is read, changed and confirmed. Motor runs over several controllers share the loop in
 * visit(), which a callback steers; the app settings have a loop of their own. Replies arrive as
 * signals, awaited for a limited time, and fill the session's shared parameter sets, so a callback
 * has to use the values while its controller is being visited. Results are texts: empty for
 * success, else the error followed by lines for controllers that did not answer.
 */
#include "vehiclerun.h"

#include "vehicle/controllermemory.h"
#include "vehicle/knowncontrollers.h"
#include "vehicle/vehiclelog.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "session/canforwarding.h"
#include "session/ruxointerface.h"

#include "protocol/signalwait.h"

#include <QSettings>

#include <algorithm>

namespace {

// The override of one visit: forwarding to a CAN id, or off for the board.
struct Visit
{
    // Id -1 gives (false, 0) and id 20 gives (true, 20). The override ends with the object, so it
    // has to be a named local: a temporary would end before the read it is meant for.
    Visit(RuxoInterface &session, int id)
        : scope(*session.canForwarding(), id >= 0, std::max(id, 0))
    {
    }
    CanForwarding::Scope scope;
};

const QString errorKey = QStringLiteral("error");
const QString unheardKey = QStringLiteral("unheard");

} // namespace

VehicleRun::VehicleRun(RuxoInterface &session, int waitMs, KnownControllers *known)
    : mSession(session)
    , mWaitMs(waitMs)
    , mKnown(known)
{
}

QString VehicleRun::nameOf(int id)
{
    return id < 0 ? tr("this controller") : tr("CAN %1").arg(id);
}

QString VehicleRun::capitalNameOf(int id)
{
    return id < 0 ? tr("This controller") : tr("CAN %1").arg(id);
}

QString VehicleRun::didNotAnswerText(int id)
{
    return tr("%1 did not answer").arg(capitalNameOf(id));
}

QList<VehicleController> VehicleRun::controllers()
{
    QList<QString> names;
    QList<QByteArray> uuids;
    // Taken before the scan, so that merge() files the answers under the link the scan began on,
    // even if the counter moves on meanwhile.
    const int connection = mSession.connectionCounter();
    const QList<int> ids = mSession.canForwarding()->vehicleControllers(&names, &uuids);
    // Without a link the known controllers are not listed as silent. With the link up, an empty
    // scan goes on to merge(), which can still report them.
    if (ids.isEmpty() && !mSession.isPortConnected())
        return {};
    QList<VehicleController> found;
    // `ids` sets the length; value() gives an empty name or UUID where the other lists are
    // shorter, and `answered` keeps its default of true.
    for (qsizetype i = 0; i < ids.size(); ++i)
        found.append({ids.at(i), names.value(i), uuids.value(i)});
    if (!mKnown)
        return found;
    const QList<VehicleController> vehicle = mKnown->merge(found, connection);
    for (const VehicleController &controller : vehicle) {
        if (!controller.answered)
            qCDebug(lcVehicle) << "Controller" << controller.id << "did not answer the scan";
    }
    return vehicle;
}

// Without a setUnanswered() function the result is empty even when controllers are silent, and a
// controller whose text is empty adds no line.
QString VehicleRun::unansweredText(const QList<VehicleController> &vehicle) const
{
    QString text;
    for (const VehicleController &controller : vehicle) {
        if (!controller.answered && mUnanswered)
            text = joined(text, mUnanswered(controller));
    }
    return text;
}

// An empty text adds no line break: "" and "B" give "B", while "A" and "B" give two lines.
QString VehicleRun::joined(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QLatin1Char('\n') + second;
}

// The first entry is enough, because controllersOnBus() returns either one map without an "id" or
// a list in which each entry has one. A silent controller has both "id" and "error", and so is no
// list error.
QString VehicleRun::listError(const QVariantList &summaries)
{
    if (summaries.isEmpty())
        return notConnectedText();
    const QVariantMap first = summaries.constFirst().toMap();
    return first.contains(QStringLiteral("id")) ? QString() : first.value(errorKey).toString();
}

bool VehicleRun::readConfig(bool motor)
{
    Commands *commands = mSession.commands();
    ConfigParams *set = motor ? mSession.mcConfig() : mSession.appConfig();
    // Taken before the request goes out, so the reply is compared with the controller that was
    // asked.
    const int target = commands->sendTarget();
    bool read = false;
    // Ends the connection when the function returns; a reply after that can no longer reach the
    // lambda, which refers to locals.
    QObject context;
    // Connected before the request is sent, so that no reply can slip in between.
    QObject::connect(set, &ConfigParams::updated, &context, [&] {
        // Another controller's late reply fills the set too; it does not
        // count as this one's.
        if (commands->replyTarget() == target)
            read = true;
    });
    if (motor)
        commands->getMcconf();
    else
        commands->getAppConf();
    SignalWait::waitUntil(read, mWaitMs);
    if (!read)
        qCDebug(lcVehicle) << (motor ? "Motor" : "App") << "configuration of target" << target << "not read";
    return read;
}

bool VehicleRun::readMcconf()
{
    return readConfig(true);
}

bool VehicleRun::readAppconf()
{
    return readConfig(false);
}

// Hears only what arrives from this call on. Call it right after sending the command, with no
// event handling in between, or the acknowledgement may already have gone by.
bool VehicleRun::waitAck(const QString &ackType)
{
    bool acknowledged = false;
    QObject context;
    QObject::connect(mSession.commands(), &Commands::ackReceived, &context, [&](const QString &type) {
        if (type == ackType)
            acknowledged = true;
    });
    return SignalWait::waitUntil(acknowledged, mWaitMs);
}

QString VehicleRun::eachController(const MotorChange &change, const Confirmed &confirmed)
{
    // Checked ahead of the scan, so a missing link is reported as that and not as a vehicle
    // without controllers.
    if (!mSession.isPortConnected())
        return notConnectedText();
    return eachController(controllers(), change, confirmed);
}

QString VehicleRun::eachController(const QList<VehicleController> &vehicle, const MotorChange &change,
                                   const Confirmed &confirmed)
{
    return visit(vehicle, change, confirmed, true);
}

// Wraps `read` as a change that returns no settings, so visit() has nothing to write or confirm.
// After success the motor set still holds the last controller read.
QString VehicleRun::readEach(const QList<VehicleController> &vehicle, const Read &read)
{
    // A read names no controller: the write that follows does.
    return visit(
        vehicle,
        [&read](const VehicleController &controller, ConfigParams *mc, QString *) {
            read(controller, mc);
            return QList<VehicleProfile::Setting>();
        },
        {}, false);
}

// The loop behind the motor runs. A link, and a list that is not empty, are needed before the
// first visit; silent controllers are passed over and named in the result.
QString VehicleRun::visit(const QList<VehicleController> &vehicle, const MotorChange &change,
                          const Confirmed &confirmed, bool closingRead)
{
    if (!mSession.isPortConnected())
        return notConnectedText();
    if (vehicle.isEmpty())
        return noControllerText();

    for (const VehicleController &controller : vehicle) {
        if (!controller.answered)
            continue;
        QString error;
        {
            // Lives in a block of its own so that the override is gone before rereadMcconf()
            // below; otherwise that read would go to the visited controller again.
            const Visit visit(mSession, controller.id);
            if (!readMcconf()) {
                error = tr("Could not read the configuration of %1").arg(nameOf(controller.id));
            } else {
                ConfigParams *mc = mSession.mcConfig();
                const QList<VehicleProfile::Setting> settings = change(controller, mc, &error);
                // The order matters: an error from `change` stops the write, an empty list means
                // nothing to do here, and only then does applyTo() alter the set. Without a write,
                // `confirmed` is not called.
                if (error.isEmpty() && !settings.isEmpty() && VehicleProfile::applyTo(mc, settings, &error)) {
                    if (!ConfirmedWrite::send(mSession.commands(), ConfirmedWrite::Config::Motor))
                        error = tr("A controller did not confirm the write");
                    else if (confirmed)
                        confirmed(controller);
                }
            }
        }
        if (!error.isEmpty()) {
            // Also after a failed read: the set holds a half-visited
            // controller's values until it is read again.
            rereadMcconf();
            return joined(error, unansweredText(vehicle));
        }
    }
    // Leaves the motor set with the controller that forwarding points at, not with the last one
    // visited.
    if (closingRead)
        rereadMcconf();
    return unansweredText(vehicle);
}

// Errors leave the loop by `break` instead of returning, so one closing read serves success and
// failure alike. `change` edits the app set in place, and its result decides whether that is sent.
QString VehicleRun::eachAppController(const AppChange &change)
{
    if (!mSession.isPortConnected())
        return notConnectedText();
    const QList<VehicleController> vehicle = controllers();
    if (vehicle.isEmpty())
        return noControllerText();

    QString error;
    for (const VehicleController &controller : vehicle) {
        if (!controller.answered)
            continue;
        // Ends with each pass, also on `break`, so the closing read below goes to the controller
        // forwarding pointed at before the run.
        const Visit visit(mSession, controller.id);
        if (!readAppconf()) {
            error = tr("Could not read the app settings of %1").arg(nameOf(controller.id));
            break;
        }
        const bool changed = change(controller, mSession.appConfig(), &error);
        if (changed && error.isEmpty() &&
            !ConfirmedWrite::send(mSession.commands(), ConfirmedWrite::Config::App))
            error = tr("A controller did not confirm the write");
        if (!error.isEmpty())
            break;
    }
    readAppconf();
    return joined(error, unansweredText(vehicle));
}

// Neither scans nor checks the link first: without an answer, the read runs out of time and gives
// the error. The motor set is left with this controller's values, so the caller has to read again
// when it needs its own.
QString VehicleRun::writeSettingsTo(int id, const QList<VehicleProfile::Setting> &settings)
{
    const Visit visit(mSession, id);
    if (!readMcconf())
        return tr("Could not read the configuration of %1").arg(nameOf(id));
    QString error;
    if (!VehicleProfile::applyTo(mSession.mcConfig(), settings, &error))
        return error;
    if (!ConfirmedWrite::send(mSession.commands(), ConfirmedWrite::Config::Motor))
        return tr("%1 did not confirm the write").arg(capitalNameOf(id));
    return {};
}

// A failed read of one controller that had answered the scan turns the whole list into a single
// error, while one that was silent in the scan only gets an entry saying so.
QVariantList VehicleRun::controllersOnBus()
{
    if (!mSession.isPortConnected())
        return {QVariantMap{{errorKey, notConnectedText()}}};
    const QList<VehicleController> vehicle = controllers();
    // In the vehicle's order, those that did not answer in their place.
    QMap<int, QVariantMap> read;
    QSettings settings;
    const QString error = visit(
        vehicle,
        [&](const VehicleController &controller, ConfigParams *mc, QString *) {
            // Also stands in for the rider's share when none is saved. With 0.4 in the controller
            // and 0.8 saved, "currentScale" is 0.4 and "driveShare" 0.8; with nothing saved, both
            // are 0.4.
            const double currentScale = mc->getParamDouble(QStringLiteral("l_current_max_scale"));
            read.insert(
                controller.id,
                QVariantMap{
                    {QStringLiteral("id"), controller.id},
                    {QStringLiteral("currentScale"), currentScale},
                    // The rider's own share, before a ride mode scaled it.
                    {QStringLiteral("driveShare"), ControllerMemory(settings, controller.id, controller.uuid)
                                                       .share()
                                                       .value_or(currentScale)},
                    {QStringLiteral("maxErpm"), mc->getParamDouble(QStringLiteral("l_max_erpm"))},
                    {QStringLiteral("polePairs"), mc->getParamInt(QStringLiteral("si_motor_poles")) / 2},
                    {QStringLiteral("gear"), mc->getParamDouble(QStringLiteral("si_gear_ratio"))},
                    {QStringLiteral("wheel"), mc->getParamDouble(QStringLiteral("si_wheel_diameter"))},
                    {QStringLiteral("batteryMax"), mc->getParamDouble(QStringLiteral("l_in_current_max"))},
                });
            return QList<VehicleProfile::Setting>();
        },
        {}, true);
    // The lines of setUnanswered() come back in this text too, so a run that is to list silent
    // controllers as entries has to leave that function unset.
    if (!error.isEmpty())
        return {QVariantMap{{errorKey, error}}};
    QVariantList summaries;
    for (const VehicleController &controller : vehicle) {
        // Walks `vehicle` and not the map, which is sorted by id. Both kinds of entry carry "id",
        // which is what listError() goes by.
        summaries.append(controller.answered ? read.value(controller.id)
                                             : QVariantMap{{QStringLiteral("id"), controller.id},
                                                           {errorKey, didNotAnswerText(controller.id)},
                                                           {unheardKey, true}});
    }
    return summaries;
}
