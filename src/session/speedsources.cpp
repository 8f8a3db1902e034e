/*
 * Decides which speed the dashboard shows and under what label, drawing on a hub sensor, GPS and
 * the motor's own speed. startSpeedGps() opens a position source once location access is granted;
 * its fixes pass through takeFix() into mTrip, and sampleScale() pairs each new one with the motor
 * speed to feed mScale. takeHubSpeed() keeps the latest hub reading with its time, and dashSpeed()
 * chooses among them all on each call.
 */
#include "speedsources.h"

#include "config/configparams.h"
#include "session/sessionsettings.h"

#include <QDateTime>
#include <QGeoPositionInfoSource>

#include <cmath>

namespace {
// A function-local static is built on first use, so the check exists however early it is asked for
// or replaced.
SpeedSources::PermissionCheck &defaultPermissionCheck()
{
    static SpeedSources::PermissionCheck check = [] { return SpeedSources::Permission::Granted; };
    return check;
}
} // namespace

// Reaches objects constructed afterwards; existing ones keep the check they copied.
void SpeedSources::setDefaultPermissionCheck(PermissionCheck check)
{
    defaultPermissionCheck() = std::move(check);
}

SpeedSources::SpeedSources(const SessionSettings &prefs, QObject *parent)
    : QObject(parent)
    , mPrefs(prefs)
    , mClock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , mPositionFactory([](QObject *p) { return QGeoPositionInfoSource::createDefaultSource(p); })
    , mPermission(defaultPermissionCheck())
    , mRequestPermission([](std::function<void(bool)> answer) { answer(true); })
{
    mScale.freewheel = prefs.speedDashFreewheel;
}

// Electrical rpm for each metre per second: pole pairs x 60 x gear ratio / wheel circumference.
// With 14 poles, ratio 3 and a 0.2 m wheel that is 7 x 60 x 3 / 0.628, about 2005. A zero diameter
// or a negative input that makes the result unusable gives 0.
double SpeedSources::speedFactor(int motorPoles, double gearRatio, double wheelDiameterM)
{
    const double k = (motorPoles / 2.0) * 60.0 * gearRatio / (wheelDiameterM * M_PI);
    return std::isfinite(k) && k > 0 ? k : 0.0;
}

double SpeedSources::speedFactor(const ConfigParams *mcConfig)
{
    return speedFactor(mcConfig->getParamInt(QStringLiteral("si_motor_poles")),
                       mcConfig->getParamDouble(QStringLiteral("si_gear_ratio")),
                       mcConfig->getParamDouble(QStringLiteral("si_wheel_diameter")));
}

void SpeedSources::setPermission(PermissionCheck check, PermissionRequest request)
{
    mPermission = std::move(check);
    mRequestPermission = std::move(request);
}

void SpeedSources::startSpeedGps()
{
    if (mSource)
        return;
    // Trip, scale and fix counter start over together, so samples of an earlier run do not mix
    // with the new one.
    mTrip.reset();
    mScale.reset();
    mFixCountSeen = 0;

    const QString needsAccess = tr("GPS speed needs location access");
    setGpsProblem(QString());
    switch (mPermission()) {
    case Permission::Granted:
        createPositionSource();
        break;
    case Permission::Undetermined: {
        // The answer may come after this object is gone, hence the guarded pointer; the GPS
        // setting is read again then, as it may have been switched off meanwhile.
        QPointer<SpeedSources> self(this);
        mRequestPermission([self, needsAccess](bool granted) {
            if (!self)
                return;
            if (!granted) {
                self->setGpsProblem(needsAccess);
                Q_EMIT self->statusMessage(needsAccess, false);
            } else if (self->mPrefs.speedDashUseGps)
                self->createPositionSource();
        });
        break;
    }
    case Permission::Denied:
        setGpsProblem(needsAccess);
        Q_EMIT statusMessage(needsAccess, false);
        break;
    }
}

void SpeedSources::createPositionSource()
{
    // A second permission answer must not open another source.
    if (mSource)
        return;
    mSource = mPositionFactory(this);
    if (!mSource) {
        setGpsProblem(tr("No GPS on this device"));
        Q_EMIT statusMessage(mGpsProblem, false);
        return;
    }
    connect(mSource, &QGeoPositionInfoSource::positionUpdated, this, &SpeedSources::takeFix);
    mSource->setUpdateInterval(gpsUpdateIntervalMs);
    mSource->startUpdates();
}

void SpeedSources::setGpsProblem(const QString &problem)
{
    if (problem == mGpsProblem)
        return;
    mGpsProblem = problem;
    Q_EMIT gpsProblemChanged();
}

void SpeedSources::stopSpeedGps()
{
    // Cleared before the test below, since after a refusal there is a problem but no source.
    setGpsProblem(QString());
    if (!mSource)
        return;
    mSource->stopUpdates();
    // Deferred, so stopping is possible even from within one of the source's own signals.
    mSource->deleteLater();
    mSource = nullptr;
}

void SpeedSources::takeFix(const QGeoPositionInfo &info)
{
    // A missing attribute becomes -1, which no real speed or accuracy can be.
    const auto attr = [&info](QGeoPositionInfo::Attribute a) {
        return info.hasAttribute(a) ? info.attribute(a) : -1.0;
    };
    const QGeoCoordinate c = info.coordinate();
    mTrip.addFix(c.latitude(), c.longitude(), attr(QGeoPositionInfo::GroundSpeed),
                 attr(QGeoPositionInfo::HorizontalAccuracy), mClock());
}

// Each GPS fix gives the scale at most one sample, however often the
// speed is asked for.
double SpeedSources::sampleScale(double motorSpeed, double motorCurrent)
{
    const double g = gpsSpeed();
    if (mTrip.fixes != mFixCountSeen) {
        // The fix is used up even when it carries no usable speed.
        mFixCountSeen = mTrip.fixes;
        if (g >= 0)
            mScale.addSample(g, std::abs(motorSpeed), motorCurrent);
    }
    return g;
}

double SpeedSources::updateGpsScaledSpeed(double motorSpeed, double motorCurrent)
{
    const double g = sampleScale(motorSpeed, motorCurrent);
    return mScale.shown(motorSpeed, motorCurrent, g);
}

// "hubspeed 5.2" stores 5.2. A line with another prefix or without a readable number leaves the
// previous value and its time alone.
void SpeedSources::takeHubSpeed(const QByteArray &line, qint64 timeMs)
{
    if (!line.startsWith("hubspeed "))
        return;
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() < 2)
        return;
    bool ok = false;
    const double speed = parts.at(1).toDouble(&ok);
    if (!ok)
        return;
    mHubSpeed = speed;
    mHubSpeedTime = timeMs;
}

double SpeedSources::hubSpeed() const
{
    // A reading older than hubSpeedMaxAgeMs counts as none, so timeMs has to come from the same
    // clock as mClock.
    if (mHubSpeed < 0 || mClock() - mHubSpeedTime > hubSpeedMaxAgeMs)
        return -1;
    return mHubSpeed;
}

QVariantMap SpeedSources::dashSpeed(double motorSpeed, double motorCurrent)
{
    const auto result = [](double speed, const QString &label) {
        return QVariantMap{{QStringLiteral("speed"), speed}, {QStringLiteral("label"), label}};
    };

    // A fresh hub reading beats everything else; while it lasts, no scale samples are taken here.
    const double hub = hubSpeed();
    if (hub >= 0)
        return result(hub, QStringLiteral("Hub Sensor"));
    if (!mPrefs.speedDashUseGps)
        return result(motorSpeed, QStringLiteral("Speed"));

    const double g = gpsSpeed();
    double speed = g >= 0 ? g : 0.0;
    QString label = g >= 0 ? QStringLiteral("GPS Speed") : QStringLiteral("No GPS Fix");
    if (mPrefs.speedDashGpsScaled) {
        // Sampled before readiness is tested, so a new fix already counts.
        sampleScale(motorSpeed, motorCurrent);
        const double s = mScale.shown(motorSpeed, motorCurrent, g);
        if (gpsScaleReady()) {
            speed = s;
            // The plain GPS label stays only with low motor current, freewheel on and a fix;
            // otherwise the value is labelled as scaled, also when there is no fix.
            const bool isGps = motorCurrent < SpeedScale::freewheelCurrent && mScale.freewheel && g >= 0;
            if (!isGps)
                label = QStringLiteral("GPS Scaled");
        }
    }
    return result(speed, label);
}
