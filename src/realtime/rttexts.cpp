/*
 * Builds display texts from one record or reading at a time and keeps no state between calls. The
 * panel methods scale their figures, print them with a fixed number of decimals and pass the
 * finished rows to one joining helper, while the two temperature methods give a single string for
 * one sensor. The labels are padded by hand so that the colons line up, so a new row needs the
 * same label width.
 */
#include "rttexts.h"

#include "realtime/speeddash.h"

#include <QStringList>

#include <algorithm>

namespace {

// Format 'f' never switches to an exponent: 0.00004 with 3 decimals prints 0.000.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Each line ends with a newline, the last one too.
QString lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

QString RtTexts::sinceStart(const SETUP_VALUES &v)
{
    return lines({
        "Ah Drawn   : " + fixed(v.amp_hours * 1000, 1) + " mAh",
        "Ah Charged : " + fixed(v.amp_hours_charged * 1000, 1) + " mAh",
        "Wh Drawn   : " + fixed(v.watt_hours, 3) + " Wh",
        "Wh Charged : " + fixed(v.watt_hours_charged, 3) + " Wh",
        "Dist       : " + fixed(v.tachometer, 2) + " m",
        "Dist Abs   : " + fixed(v.tachometer_abs, 2) + " m",
    });
}

QString RtTexts::trip(const STAT_VALUES &v, bool imperial)
{
    // Speeds are multiplied by the factor, but efficiency is divided by it because the distance is
    // its denominator: 10 Wh/km becomes 10 / 0.621 = 16.1 Wh/mi.
    const double f = imperial ? milesPerKm : 1.0;
    const QString speedUnit = imperial ? QStringLiteral(" mph") : QStringLiteral(" km/h");
    const QString efficiencyUnit = imperial ? QStringLiteral(" Wh/mi") : QStringLiteral(" Wh/km");
    // The factor 3.6 turns m/s into km/h before the unit factor applies: 10 m/s shows as 36.0 km/h
    // or 22.4 mph. The distance stays in metres with either choice of unit.
    return lines({
        "Time       : " + SpeedDash::clockText(v.count_time),
        "Distance   : " + fixed(v.distance(), 2) + " m",
        "Efficiency : " + fixed(v.efficiency() / f, 3) + efficiencyUnit,
        "Energy     : " + fixed(v.energy(), 3) + " Wh",
        "Ah         : " + fixed(v.ah(), 3) + " Ah",
        "Speed Avg  : " + fixed(v.speed_avg * 3.6 * f, 1) + speedUnit,
        "Speed Max  : " + fixed(v.speed_max * 3.6 * f, 1) + speedUnit,
        "Power Avg  : " + fixed(v.power_avg, 1) + " W",
        "Power Max  : " + fixed(v.power_max, 1) + " W",
        "T Mot Avg  : " + fixed(v.temp_motor_avg, 1) + " °C",
        "T Mot Max  : " + fixed(v.temp_motor_max, 1) + " °C",
        "T FET Avg  : " + fixed(v.temp_mos_avg, 1) + " °C",
        "T FET Max  : " + fixed(v.temp_mos_max, 1) + " °C",
        "I Avg      : " + fixed(v.current_avg, 1) + " A",
        "I Max      : " + fixed(v.current_max, 1) + " A",
    });
}

QString RtTexts::bms(const BMS_VALUES &v)
{
    // Without cells there is no lowest or highest: "-" rather than infinities.
    QString cells = QStringLiteral("- - - - -");
    if (!v.v_cells.isEmpty()) {
        // Both results are iterators into the cell list; on an empty list they would equal end()
        // and could not be dereferenced.
        const auto [low, high] = std::minmax_element(v.v_cells.begin(), v.v_cells.end());
        cells = fixed(*low, 3) + " - " + fixed(*high, 3) + " - " + fixed(*high - *low, 3);
    }
    // The state of charge arrives as a fraction, so 0.5 prints as 50.0 %. Power is worked out here
    // and takes its sign from the current.
    return lines({
        "Min-Max-Diff : " + cells + " V",
        "V Tot        : " + fixed(v.v_tot, 2) + " V",
        "V Charge     : " + fixed(v.v_charge, 2) + " V",
        "I In         : " + fixed(v.i_in_ic, 2) + " A",
        "Ah Cnt       : " + fixed(v.ah_cnt, 3) + " Ah",
        "Wh Cnt       : " + fixed(v.wh_cnt, 2) + " Wh",
        "Power        : " + fixed(v.v_tot * v.i_in_ic, 2) + " W",
        "Hum (temp)   : " + fixed(v.humidity, 1) + " % (" + fixed(v.temp_hum_sensor, 1) + " °C)",
        "Pressure     : " + fixed(v.pressure, 0) + " Pa",
        "SoC          : " + fixed(v.soc * 100, 1) + " %",
        "Ah Chg Tot   : " + fixed(v.ah_cnt_chg_total, 3) + " Ah",
        "Ah Dis Tot   : " + fixed(v.ah_cnt_dis_total, 3) + " Ah",
        "Status       : " + v.status,
    });
}

QString RtTexts::bmsTemperatureName(int index, int dataVersion)
{
    static const QStringList named = {"IC", "Cell Min", "Cell Max", "Mosfet", "Ambient"};
    if (dataVersion == 1) {
        // In a version 1 record the numbering restarts after the five names, so index 5 is T1; in
        // other versions index 0 is. The index must not be negative.
        if (index < named.size())
            return named.at(index);
        return QStringLiteral("T%1").arg(index - named.size() + 1);
    }
    return QStringLiteral("T%1").arg(index + 1);
}

QString RtTexts::bmsTemperature(double celsius)
{
    // The limit lies below absolute zero, so no real temperature can be taken for a missing one.
    if (celsius <= noTemperature)
        return QStringLiteral(" N/A");
    return fixed(celsius, 2) + QStringLiteral(" °C");
}
