#ifndef BRINDLOW_VEHICLE_BATTERYJUDGE_H
#define BRINDLOW_VEHICLE_BATTERYJUDGE_H

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Judges what protects a battery pack (a BMS, a fuse or breaker) against
// what the vehicle's controllers can draw from it together. QML reaches it as
// the singleton `BatteryJudge`; the battery safety page binds its verdict to
// judge() and works it out again on every answer.
class BatteryJudge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // `answers`: "bms" ("unknown", "yes": the motor's current goes through
    // it, "bypassed", "no"), "bmsA" (A, 0 not known), "fuse" ("unknown",
    // "fuse", "breaker", "none"), "fuseA" (A, 0 not known). `drawA`: the sum
    // of the controllers' battery current limits, 0 when not read.
    //
    // The verdict: "level" ("unsafe", "check" or "ok": the worst point),
    // "points" (maps of "level" and "what", in a fixed order) and "suggestA"
    // (a battery current in whole amperes that the controllers should be set
    // to together, 0 for none).
    Q_INVOKABLE static QVariantMap judge(const QVariantMap &answers, double drawA);

    // A fuse of about this rating suits controllers that draw `drawA`:
    // a quarter above it, rounded up to 5 A.
    static int suitingFuse(double drawA);
};

#endif // BRINDLOW_VEHICLE_BATTERYJUDGE_H
