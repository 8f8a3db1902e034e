#include "vehicle.h"

#include "vehicle/controllermemory.h"
#include "vehicle/vehiclelog.h"

#include "config/configparams.h"
#include "session/ruxointerface.h"

#include <QSet>
#include <QSettings>

#include <cmath>

namespace {

const QString maxErpm = QStringLiteral("l_max_erpm");
const QString currentMaxScale = QStringLiteral("l_current_max_scale");
const QString inCurrentMax = QStringLiteral("l_in_current_max");

// The number in its shortest form: 25, 25.5.
QString shortest(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace

Vehicle::Busy::Busy(Vehicle &vehicle)
    : mVehicle(vehicle)
    , mRefused(vehicle.mBusy)
{
    if (mRefused) {
        qCDebug(lcVehicle, "A vehicle-wide operation was asked for while another runs");
        return;
    }
    mVehicle.mBusy = true;
    Q_EMIT mVehicle.vehicleBusyChanged();
}

Vehicle::Busy::~Busy()
{
    if (mRefused)
        return;
    mVehicle.mBusy = false;
    Q_EMIT mVehicle.vehicleBusyChanged();
}

Vehicle::Vehicle(RuxoInterface *session, QObject *parent)
    : QObject(parent)
    , mSession(session)
{
}

QSettings &Vehicle::settings()
{
    if (!mSettings)
        mSettings = std::make_unique<QSettings>();
    return *mSettings;
}

QList<VehicleController> Vehicle::controllers()
{
    const Busy busy(*this);
    if (busy.refused() || !mSession)
        return {};
    return run().controllers();
}

QVariantList Vehicle::vehicleControllerList()
{
    QVariantList list;
    for (const VehicleController &controller : controllers()) {
        if (!controller.answered)
            continue;
        const QString name = controller.id < 0 ? tr("This controller (%1)").arg(controller.name)
                                               : tr("CAN %1 (%2)").arg(controller.id).arg(controller.name);
        list.append(QVariantMap{{QStringLiteral("id"), controller.id}, {QStringLiteral("name"), name}});
    }
    return list;
}

int Vehicle::controllerCount() const
{
    return mSession ? mKnown.count(mSession->connectionCounter()) : 0;
}

QVariantList Vehicle::controllersOnBus()
{
    const Busy busy(*this);
    if (busy.refused())
        return {QVariantMap{{QStringLiteral("error"), busyText()}}};
    if (!mSession)
        return {QVariantMap{{QStringLiteral("error"), VehicleRun::notConnectedText()}}};
    return run().controllersOnBus();
}

QString Vehicle::setSpeedLimit(double kmh)
{
    const Busy busy(*this);
    if (busy.refused())
        return busyText();
    if (!mSession)
        return VehicleRun::notConnectedText();
    if (std::isnan(kmh))
        return tr("The speed limit has to be a number");

    VehicleRun vehicle = run();
    QSettings &settings = this->settings();
    if (kmh > 0)
        return limitSpeed(kmh, vehicle, settings);

    // Taking the limit off: a controller's key goes only once the limit
    // before is back on it, so a failed write can be tried again. One that
    // did not answer keeps its limit, and its key.
    vehicle.setUnanswered([&settings](const VehicleController &controller) {
        if (!ControllerMemory(settings, controller.id, controller.uuid).maxErpmBefore())
            return QString();
        return tr("%1 did not answer: its speed limit was not taken off")
            .arg(VehicleRun::capitalNameOf(controller.id));
    });
    return vehicle.eachController(
        [&settings](const VehicleController &controller, ConfigParams *,
                    QString *) -> QList<VehicleProfile::Setting> {
            const std::optional<double> before =
                ControllerMemory(settings, controller.id, controller.uuid).maxErpmBefore();
            if (!before)
                return {};
            return {{maxErpm, *before, tr("the limit before")}};
        },
        [&settings](const VehicleController &controller) {
            ControllerMemory(settings, controller.id, controller.uuid).removeMaxErpmBefore();
        });
}

QString Vehicle::limitSpeed(double kmh, VehicleRun &vehicle, QSettings &settings)
{
    if (!mSession->isPortConnected())
        return VehicleRun::notConnectedText();
    const QList<VehicleController> controllers = vehicle.controllers();

    // The limit from before the first speed limit is kept across later
    // changes of the limit, and it is on the disk before the controller is
    // written. The controllers that have none yet are read first and theirs
    // recorded together, so the vehicle waits for the disk once, not once
    // per controller.
    QList<VehicleController> unrecorded;
    for (const VehicleController &controller : controllers) {
        if (controller.answered &&
            !ControllerMemory(settings, controller.id, controller.uuid).maxErpmBefore())
            unrecorded.append(controller);
    }
    QList<VehicleController> recordedNow;
    QSet<int> visited;
    // A record of a controller this call never reached would put back a
    // limit that was never taken off it.
    const auto forgetUnvisited = [&] {
        for (const VehicleController &controller : std::as_const(recordedNow)) {
            if (!visited.contains(controller.id))
                ControllerMemory(settings, controller.id, controller.uuid).removeMaxErpmBefore();
        }
    };
    if (!unrecorded.isEmpty()) {
        // A controller that cannot be read stops the run before anything
        // is written. The limits go into the settings only once all are
        // read: the settings save themselves whenever the event loop finds
        // them changed, which would be once per read.
        QList<double> limits;
        QString error = vehicle.readEach(unrecorded, [&limits](const VehicleController &, ConfigParams *mc) {
            limits.append(mc->getParamDouble(maxErpm));
        });
        if (!error.isEmpty())
            return error;
        for (qsizetype i = 0; i < unrecorded.size(); ++i) {
            const VehicleController &controller = unrecorded.at(i);
            ControllerMemory(settings, controller.id, controller.uuid).setMaxErpmBefore(limits.at(i));
            recordedNow.append(controller);
        }
        if (!ControllerMemory::keep(settings)) {
            forgetUnvisited();
            return ControllerMemory::notKeptText();
        }
    }

    const QString limitText = tr("%1 km/h").arg(shortest(kmh));
    vehicle.setUnanswered([](const VehicleController &controller) {
        return tr("%1 did not answer: its speed limit was not set")
            .arg(VehicleRun::capitalNameOf(controller.id));
    });
    const QString result =
        vehicle.eachController(controllers,
                               [&](const VehicleController &controller, ConfigParams *mc,
                                   QString *error) -> QList<VehicleProfile::Setting> {
                                   visited.insert(controller.id);
                                   const ControllerMemory memory(settings, controller.id, controller.uuid);
                                   if (!memory.maxErpmBefore()) {
                                       // Recorded above; should the record have gone meanwhile, it
                                       // is taken again before the write.
                                       memory.setMaxErpmBefore(mc->getParamDouble(maxErpm));
                                       if (!ControllerMemory::keep(settings)) {
                                           *error = ControllerMemory::notKeptText(controller.id);
                                           return {};
                                       }
                                   }
                                   const double erpm = RideModes::kmhToErpm(
                                       kmh, mc->getParamInt(QStringLiteral("si_motor_poles")) / 2,
                                       mc->getParamDouble(QStringLiteral("si_gear_ratio")),
                                       mc->getParamDouble(QStringLiteral("si_wheel_diameter")));
                                   if (!(erpm > 0)) {
                                       *error = tr("A controller has no wheel size set");
                                       return {};
                                   }
                                   return {{maxErpm, erpm, limitText}};
                               });
    if (!result.isEmpty())
        forgetUnvisited();
    return result;
}

QString Vehicle::setDrive(int canId, double scale)
{
    const Busy busy(*this);
    if (busy.refused())
        return busyText();
    if (!mSession)
        return VehicleRun::notConnectedText();

    // The mode in force scales the rider's share; the last mode of that name counts.
    double modeShare = 1;
    const QString now = rideModeNow();
    for (const QVariant &entry : rideModes()) {
        const RideMode mode = RideMode::fromMap(entry.toMap());
        if (!now.isEmpty() && mode.name == now)
            modeShare = mode.drive;
    }

    QByteArray uuid;
    QSettings &settings = this->settings();
    VehicleRun vehicle = run();
    vehicle.setUnanswered([canId](const VehicleController &controller) {
        if (controller.id != canId)
            return QString();
        return tr("%1 did not answer: its drive strength was not written")
            .arg(VehicleRun::capitalNameOf(controller.id));
    });
    const QString result = vehicle.eachController([&](const VehicleController &controller, ConfigParams *,
                                                      QString *) -> QList<VehicleProfile::Setting> {
        if (controller.id != canId)
            return {};
        uuid = controller.uuid;
        return {{currentMaxScale, scale * modeShare, tr("the rider's")}};
    });
    if (result.isEmpty() && scale >= 0 && scale <= 1)
        ControllerMemory(settings, canId, uuid).setShare(scale);
    return result;
}

QString Vehicle::setBatteryCurrentTotal(double totalA)
{
    const Busy busy(*this);
    if (busy.refused())
        return busyText();
    if (!(totalA > 0))
        return tr("The battery current has to be above 0 A");
    if (!mSession)
        return VehicleRun::notConnectedText();

    VehicleRun vehicle = run();
    const QVariantList summaries = vehicle.controllersOnBus();
    const QString listError = VehicleRun::listError(summaries);
    if (!listError.isEmpty())
        return listError;
    double sum = 0;
    for (const QVariant &entry : summaries) {
        const QVariantMap summary = entry.toMap();
        // Shared without it, the others would take its part on top of theirs.
        if (summary.value(QStringLiteral("unheard")).toBool())
            return tr("%1 did not answer: the battery current is shared among every controller, so none "
                      "was changed")
                .arg(VehicleRun::capitalNameOf(summary.value(QStringLiteral("id")).toInt()));
        sum += summary.value(QStringLiteral("batteryMax")).toDouble();
    }
    if (!(sum > 0))
        return tr("The controllers have no battery current limit to scale");

    // Shared in proportion to the limits the controllers have.
    const double factor = totalA / sum;
    return vehicle.eachController([factor](const VehicleController &, ConfigParams *mc,
                                           QString *) -> QList<VehicleProfile::Setting> {
        return {{inCurrentMax, mc->getParamDouble(inCurrentMax) * factor, tr("the battery's protection")}};
    });
}
