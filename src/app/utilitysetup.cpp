// Utility's forwarders to the set-up area.
#include "utility.h"

#include "setup/throttlestatus.h"
#include "setup/vehicleprofile.h"

// The parsed status is turned into a map so that QML can read it by key.
QVariantMap Utility::throttleStatus(const QString &text)
{
    return ThrottleStatus::parse(text).toMap();
}

QVariantMap Utility::profileCalibration(double ratio, int polePairs, double diameter)
{
    const VehicleProfile::Calibration c = VehicleProfile::calibrate(ratio, polePairs, diameter);
    // QML looks these keys up by name, so renaming one gives undefined there instead of a build
    // error.
    return {{QStringLiteral("confirmed"), c.confirmed},
            {QStringLiteral("polePairs"), c.polePairs},
            {QStringLiteral("diameter"), c.diameter},
            {QStringLiteral("why"), c.why}};
}
