#ifndef BRINDLOW_SESSION_SPEEDSOURCES_H
#define BRINDLOW_SESSION_SPEEDSOURCES_H

#include "session/gpstrip.h"

#include <QByteArray>
#include <QGeoPositionInfo>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

#include <QGeoPositionInfoSource>
class ConfigParams;
struct SessionSettings;

// The speed the dashboard shows, chosen among a hub board's wheel sensor,
// the phone's GPS and the controller's own speed (optionally scaled against
// GPS). Speeds in m/s, currents in A, distances in m, times in ms since the
// epoch.
class SpeedSources : public QObject
{
    Q_OBJECT
    // Why the last start of the GPS gives no positions ("No GPS on this
    // device", no location access); empty while it may.
    Q_PROPERTY(QString gpsProblem READ gpsProblem NOTIFY gpsProblemChanged)

public:
    static constexpr qint64 hubSpeedMaxAgeMs = 1000;
    static constexpr qint64 gpsSpeedMaxAgeMs = 3000;
    static constexpr int gpsUpdateIntervalMs = 500;
    static constexpr int scaleReadySamples = 2; // ready when above this

    enum class Permission { Granted, Undetermined, Denied };
    using Clock = std::function<qint64()>;
    using PositionSourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;
    using PermissionCheck = std::function<Permission()>;
    // Asks the user; calls back with whether access was granted.
    using PermissionRequest = std::function<void(std::function<void(bool)> answer)>;

    SpeedSources(const SessionSettings &prefs, QObject *parent = nullptr);

    // The location permission every new instance checks; the application
    // installs its platform layer here. Without one, access is granted.
    static void setDefaultPermissionCheck(PermissionCheck check);

    // Electrical revolutions per minute per metre per second of the wheel:
    // (poles / 2) x 60 x gear ratio / (wheel diameter x pi). 0 when the
    // figures give no finite, positive factor, so callers can fall back
    // instead of dividing by it.
    static double speedFactor(int motorPoles, double gearRatio, double wheelDiameterM);
    // The same from "si_motor_poles", "si_gear_ratio" and "si_wheel_diameter".
    static double speedFactor(const ConfigParams *mcConfig);

    void setClock(Clock clock) { mClock = std::move(clock); }
    void setPositionSourceFactory(PositionSourceFactory factory) { mPositionFactory = std::move(factory); }
    void setPermission(PermissionCheck check, PermissionRequest request);

    Q_INVOKABLE void startSpeedGps();
    Q_INVOKABLE void stopSpeedGps();
    bool gpsRunning() const { return mSource != nullptr; }
    QString gpsProblem() const { return mGpsProblem; }
    Q_INVOKABLE double gpsSpeed() const { return mTrip.speedAt(mClock(), gpsSpeedMaxAgeMs); }
    Q_INVOKABLE double gpsDistance() const { return mTrip.distanceM; }
    Q_INVOKABLE bool gpsScaleReady() const { return mScale.samples > scaleReadySamples; }
    Q_INVOKABLE double updateGpsScaledSpeed(double motorSpeed, double motorCurrent);
    void setFreewheel(bool freewheel) { mScale.freewheel = freewheel; }

    void takeHubSpeed(const QByteArray &line, qint64 timeMs);
    Q_INVOKABLE double hubSpeed() const;
    // {"speed": m/s, "label": source text}
    Q_INVOKABLE QVariantMap dashSpeed(double motorSpeed, double motorCurrent);

    const GpsTrip &trip() const { return mTrip; }
    const SpeedScale &scale() const { return mScale; }
    QGeoPositionInfoSource *positionSource() const { return mSource; }

public Q_SLOTS:
    void takeFix(const QGeoPositionInfo &info);
    // Every custom-application-data message of the controller, stamped now.
    void takeCustomAppData(const QByteArray &data) { takeHubSpeed(data, mClock()); }

Q_SIGNALS:
    void statusMessage(const QString &msg, bool isGood);
    void gpsProblemChanged();

private:
    void createPositionSource();
    void setGpsProblem(const QString &problem);
    double sampleScale(double motorSpeed, double motorCurrent);

    const SessionSettings &mPrefs;
    Clock mClock;
    PositionSourceFactory mPositionFactory;
    PermissionCheck mPermission;
    PermissionRequest mRequestPermission;

    QPointer<QGeoPositionInfoSource> mSource;
    GpsTrip mTrip;
    SpeedScale mScale;
    int mFixCountSeen = 0;
    QString mGpsProblem;
    double mHubSpeed = -1;
    qint64 mHubSpeedTime = 0;
};

#endif // BRINDLOW_SESSION_SPEEDSOURCES_H
