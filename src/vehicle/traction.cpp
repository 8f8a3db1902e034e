/*
 * Judges from configuration and summaries already read whether a vehicle can use traction control
 * and gesture cruise control, and words the reason when it cannot. throttleApp() picks the
 * configuration section that the other checks build on: drivesOthers() and master() prefix their
 * parameter names with it, and cruiseUnsupported() requires it to be the ADC one. erpmPerKmh()
 * puts motors with different poles, gears and wheels on one scale, which judgeWheels() compares
 * between controllers and master() uses to turn an ERPM difference into km/h. Nothing is kept
 * between calls.
 */
#include "traction.h"

#include "vehicle/vehiclerun.h"

#include "config/configparams.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Both a section's name and the prefix of its parameters: ".tc" appended gives "app_adc_conf.tc".
const QString adcApp = QStringLiteral("app_adc_conf");
const QString ppmApp = QStringLiteral("app_ppm_conf");

} // namespace

QString Traction::throttleApp(const ConfigParams *app)
{
    // Any other value yields an empty text, which drivesOthers() takes as not being a master and
    // cruiseUnsupported() as not using the ADC app.
    switch (app->getParamEnum(QStringLiteral("app_to_use"))) {
    case 2:  // ADC
    case 5:  // ADC and UART
    case 10: // ADC and PAS
        return adcApp;
    case 1: // PPM
    case 4: // PPM and UART
        return ppmApp;
    default:
        return {};
    }
}

double Traction::erpmPerKmh(int polePairs, double gear, double wheel)
{
    // Written as a negation so that a NaN wheel size is turned away along with zero and negative
    // ones.
    if (!(wheel > 0))
        return 0;
    // 1 km/h is 0.2778 m/s; divided by the circumference and times 60 it gives wheel turns per
    // minute. A 0.25 m wheel turns 21.22 times a minute, so a gear of 3 and 7 pole pairs make
    // about 445.6 ERPM.
    return gear * (0.2777777777777778 / (wheel * std::numbers::pi) * 60) * polePairs;
}

double Traction::erpmPerKmh(const QVariantMap &summary)
{
    return erpmPerKmh(summary.value(QStringLiteral("polePairs")).toInt(),
                      summary.value(QStringLiteral("gear")).toDouble(),
                      summary.value(QStringLiteral("wheel")).toDouble());
}

Traction::Wheels Traction::judgeWheels(const QVariantList &summaries, bool freewheel)
{
    Wheels w;
    QString idle;
    double smallest = std::numeric_limits<double>::max();
    double largest = 0;
    for (const QVariant &entry : summaries) {
        const QVariantMap summary = entry.toMap();
        const int id = summary.value(QStringLiteral("id")).toInt();
        // The first idle controller is the one kept, for the name in the message.
        if (idle.isEmpty() && summary.value(QStringLiteral("currentScale")).toDouble() < idleShare)
            idle = VehicleRun::capitalNameOf(id);
        const double ratio = erpmPerKmh(summary);
        w.erpmPerKmh.insert(id, ratio);
        smallest = std::min(smallest, ratio);
        largest = std::max(largest, ratio);
    }
    w.controllers = int(summaries.size());
    // Relative to the slowest: ratios of 100 and 102 give 0.02 and pass the limit of 0.03, 100 and
    // 104 give 0.04 and fail. Without a positive smallest ratio the division is avoided.
    w.spread = smallest > 0 ? (largest - smallest) / smallest : 1;

    // A freewheeling hub lets a motor that does not drive stand still: it
    // reads as the slowest wheel, and every other would be cut.
    const bool idleStandsStill = !idle.isEmpty() && freewheel;
    w.comparable = w.controllers > 1 && smallest > 0 && w.spread <= spreadLimit && !idleStandsStill;

    // The tests follow the same conditions as `comparable`, so `why` stays empty exactly when the
    // wheels can be compared. A missing ratio comes before the spread, which means nothing without
    // it.
    if (w.controllers <= 1)
        w.why = tr("Traction control needs two or more controllers, each with its own wheel");
    else if (!(smallest > 0))
        w.why = tr("A controller has no pole pairs, gear or wheel size set");
    else if (w.spread > spreadLimit)
        w.why = tr("The controllers turn at different ERPM for the same speed (%1\u00a0% apart): their "
                   "motors, gears "
                   "or wheels differ, so comparing them would cut the wrong wheel")
                    .arg(std::floor(w.spread * 100 + 0.5), 0, 'f', 0);
    else if (idleStandsStill)
        w.why = tr("%1 drives at 0\u00a0%: its hub freewheels, so its motor stops and reads as the slowest "
                   "wheel, and "
                   "the others would be cut")
                    .arg(idle);
    return w;
}

bool Traction::drivesOthers(const QString &section, const ConfigParams *app)
{
    // The empty section is ruled out first, so no parameter is looked up under a bare
    // ".multi_esc".
    return !section.isEmpty() && app->getParamBool(section + QStringLiteral(".multi_esc"));
}

QVariantMap Traction::master(int id, const QString &section, const ConfigParams *app, double erpmPerKmh)
{
    const bool on = app->getParamBool(section + QStringLiteral(".tc"));
    // Despite its name this is a speed in km/h: a limit of 500 ERPM at 100 ERPM per km/h is 5. An
    // unknown wheel ratio gives 0 instead of a division by zero.
    const double ratio =
        erpmPerKmh > 0 ? app->getParamDouble(section + QStringLiteral(".tc_max_diff")) / erpmPerKmh : 0;
    return {{QStringLiteral("id"), id},
            {QStringLiteral("app"), section},
            {QStringLiteral("on"), on},
            {QStringLiteral("kmh"), on && ratio > 0 ? ratio : 0.0}};
}

QString Traction::noMasterText()
{
    return tr(
        "No controller drives the others over CAN from its throttle (the ADC or PPM app with multiple ESCs "
        "over CAN on)");
}

QString Traction::cruiseUnsupported(const ConfigParams *app)
{
    // From the general to the particular: the app in use, then whether the firmware knows the
    // parameter, then the control type. The caller shows the first obstacle found.
    if (throttleApp(app) != adcApp)
        return tr(
            "Gesture cruise control is part of the ADC throttle app, and this controller does not use it");
    if (!app->hasParam(QStringLiteral("app_adc_conf.cc_gesture")))
        return tr("This controller's firmware has no gesture cruise control; update it first");
    const int control = app->getParamEnum(QStringLiteral("app_adc_conf.ctrl_type"));
    // "Current Reverse ADC2 Brake Button" and "Current No Reverse Brake ADC2".
    if (control != 4 && control != 8)
        return tr(
            "It needs the throttle and the brake lever on separate inputs (a control type with Brake ADC2 "
            "in its name)");
    return {};
}

QString Traction::noCruiseInBuildText()
{
    return tr(
        "This controller's firmware build has no gesture cruise control: on a board without room for it "
        "with LispBM, the Lua build has it");
}
