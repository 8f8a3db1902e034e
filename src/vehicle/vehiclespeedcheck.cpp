/*
 * Turns the motor's speed and the GPS speed into corrected pole pairs and wheel diameter.
 * speedCheckReset takes the starting figures and the present fix count, speedCheckAdd feeds the
 * samples, speedCheckResult judges their ratio and speedCheckApply writes the chosen figures. The
 * starting figures tie the steps together: the result is judged against them, and they pick the
 * controllers that get written, so a reset has to come before the first sample.
 */
#include "vehiclespeedcheck.h"

#include "vehicle/vehicle.h"
#include "vehicle/vehiclerun.h"

#include "config/configparams.h"
#include "session/ruxointerface.h"
#include "session/speedsources.h"
#include "setup/vehicleprofile.h"

#include <cmath>

namespace {
const QString motorPoles = QStringLiteral("si_motor_poles");
const QString wheelDiameter = QStringLiteral("si_wheel_diameter");
} // namespace

VehicleSpeedCheck::VehicleSpeedCheck(RuxoInterface *session, Vehicle *vehicle, QObject *parent)
    : QObject(parent)
    , mSession(session)
    , mVehicle(vehicle)
{
}

void VehicleSpeedCheck::speedCheckReset()
{
    // The samples go even without a session; the starting figures then stay as they were.
    mCheck.reset();
    if (!mSession)
        return;
    // Starting from the present count keeps a fix that came before the reset from giving a sample.
    mCheckFixCount = mSession->speedSources()->trip().fixes;
    ConfigParams *mc = mSession->mcConfig();
    // The parameter counts poles, not pairs: 14 poles are 7 pairs. speedCheckApply doubles the
    // figure again before writing.
    mPolePairs = mc->getParamInt(motorPoles) / 2;
    mDiameter = mc->getParamDouble(wheelDiameter);
}

bool VehicleSpeedCheck::speedCheckAdd(double motorSpeed, double motorCurrent)
{
    if (!mSession)
        return false;
    SpeedSources *sources = mSession->speedSources();
    const int fixes = sources->trip().fixes;
    // Compared for inequality, so a trip count that starts over from a lower number still counts
    // as a new fix.
    if (fixes == mCheckFixCount)
        return false; // no new fix since the last sample
    // Noted before the sample is judged: a refused sample uses up its fix too, and the next try
    // has to wait for another one.
    mCheckFixCount = fixes;
    // A motor that reports negative speed gives the same ratio as one that reports positive speed;
    // the current keeps its sign.
    return mCheck.addSample(sources->gpsSpeed(), std::abs(motorSpeed), motorCurrent);
}

QVariantMap VehicleSpeedCheck::speedCheckResult() const
{
    const int samples = int(mCheck.samples.size());
    const bool ready = samples >= SpeedCheck::needed;
    QVariantMap result{{QStringLiteral("samples"), samples},
                       {QStringLiteral("needed"), SpeedCheck::needed},
                       {QStringLiteral("ready"), ready},
                       {QStringLiteral("ratio"), mCheck.ratio()}};
    if (ready) {
        const VehicleProfile::Calibration c =
            VehicleProfile::calibrate(mCheck.ratio(), mPolePairs, mDiameter);
        result.insert(QStringLiteral("confirmed"), c.confirmed);
        result.insert(QStringLiteral("polePairs"), c.polePairs);
        result.insert(QStringLiteral("diameter"), c.diameter);
        result.insert(QStringLiteral("why"), c.why);
    }
    return result;
}

QString VehicleSpeedCheck::speedCheckApply(int polePairs, double diameter)
{
    if (!mSession || !mVehicle || !mSession->isPortConnected())
        return VehicleRun::notConnectedText();
    const Vehicle::Busy busy(*mVehicle);
    if (busy.refused())
        return Vehicle::busyText();

    const QString why = tr("measured against GPS");
    const QList<VehicleProfile::Setting> settings{{motorPoles, 2.0 * polePairs, why},
                                                  {wheelDiameter, diameter, why}};
    // The check measured one motor and wheel: a controller with other
    // figures (another motor, another wheel) keeps its own. Controllers keep
    // the diameter as a 32-bit float, hence the tolerance.
    int written = 0;
    VehicleRun run = mVehicle->run();
    run.setUnanswered([](const VehicleController &controller) {
        return tr("%1 did not answer: its pole pairs and wheel size were not corrected")
            .arg(VehicleRun::capitalNameOf(controller.id));
    });
    QString error = run.eachController(
        [&](const VehicleController &, ConfigParams *mc, QString *) -> QList<VehicleProfile::Setting> {
            // A diameter of 0.2 m held as a 32-bit float is off by about 3e-9, far inside the
            // tolerance of 1e-6.
            if (mc->getParamInt(motorPoles) / 2 != mPolePairs ||
                std::abs(mc->getParamDouble(wheelDiameter) - mDiameter) > 1e-6)
                return {};
            ++written;
            return settings;
        });
    // Without this test a run that matched no controller would look like a success, since both
    // leave the error empty.
    if (error.isEmpty() && written == 0)
        error = tr("No controller has the pole pairs and wheel the check started from");
    if (!error.isEmpty())
        return error;
    // Reached only without an error; a failed run keeps the samples and the starting figures.
    mCheck.reset();
    // Later checks judge against what was written.
    mPolePairs = polePairs;
    mDiameter = diameter;
    return {};
}
