#ifndef BRINDLOW_VEHICLE_TRACTION_H
#define BRINDLOW_VEHICLE_TRACTION_H

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class ConfigParams;

// What traction control and gesture cruise control need of a vehicle, judged
// from what was read of its controllers, without talking to them. Both live
// in the throttle app of a controller: traction control in the app of the
// one that drives the others over CAN (the master), cruise control in the
// ADC app.
class Traction
{
    Q_DECLARE_TR_FUNCTIONS(Traction)

public:
    // Wheels further apart than this (as a share of the slowest) differ.
    static constexpr double spreadLimit = 0.03;
    // A controller whose drive share is below this does not drive.
    static constexpr double idleShare = 0.05;

    // The section of the app that reads the throttle: "app_adc_conf",
    // "app_ppm_conf", or empty when the controller has neither.
    static QString throttleApp(const ConfigParams *app);

    // ERPM of the motor per km/h of its wheel; 0 without a wheel size.
    static double erpmPerKmh(int polePairs, double gear, double wheel);
    // The same from a controller summary ("polePairs", "gear", "wheel").
    static double erpmPerKmh(const QVariantMap &summary);

    // Whether the wheels of the controllers (their summaries) can be
    // compared, and the first reason why not.
    struct Wheels
    {
        int controllers = 0;
        double spread = 1;
        bool comparable = false;
        QString why;
        QMap<int, double> erpmPerKmh; // by controller id
    };
    // `freewheel`: the motors' hubs freewheel, so a controller that does
    // not drive stands still.
    static Wheels judgeWheels(const QVariantList &summaries, bool freewheel);

    // The master entry of a controller whose throttle app `section` drives
    // the others: {"id", "app", "on", "kmh"}, kmh being the speed
    // difference its ERPM difference stands for (0 while off).
    static QVariantMap master(int id, const QString &section, const ConfigParams *app, double erpmPerKmh);
    static bool drivesOthers(const QString &section, const ConfigParams *app);
    static QString noMasterText();

    // Why this controller's app configuration cannot do gesture cruise
    // control; empty when it can (the firmware is asked separately).
    static QString cruiseUnsupported(const ConfigParams *app);
    static QString noCruiseInBuildText();
};

#endif // BRINDLOW_VEHICLE_TRACTION_H
