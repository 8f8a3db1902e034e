#ifndef BRINDLOW_REALTIME_RTTEXTS_H
#define BRINDLOW_REALTIME_RTTEXTS_H

#include "protocol/datatypes.h"

#include <QObject>
#include <QString>

// The text panels of the statistics and battery pages: fixed-width lines of
// a label and a figure, worked out from one value record each.
class RtTexts : public QObject
{
    Q_OBJECT

public:
    static constexpr double milesPerKm = 0.621371192;
    // Sensors report this and below when they have no reading.
    static constexpr double noTemperature = -280;

    using QObject::QObject;

    // The energy counters since start-up: six lines.
    Q_INVOKABLE static QString sinceStart(const SETUP_VALUES &values);
    // The controller's trip statistics: fifteen lines, speeds and
    // efficiency in miles when `imperial`.
    Q_INVOKABLE static QString trip(const STAT_VALUES &values, bool imperial);
    // The battery's pack figures: thirteen lines.
    Q_INVOKABLE static QString bms(const BMS_VALUES &values);
    // Name of temperature sensor `index` for a record of `dataVersion`.
    Q_INVOKABLE static QString bmsTemperatureName(int index, int dataVersion);
    // A sensor's figure, " N/A" without a reading.
    Q_INVOKABLE static QString bmsTemperature(double celsius);
};

#endif // BRINDLOW_REALTIME_RTTEXTS_H
