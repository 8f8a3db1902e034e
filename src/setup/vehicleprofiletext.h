#ifndef BRINDLOW_SETUP_VEHICLEPROFILETEXT_H
#define BRINDLOW_SETUP_VEHICLEPROFILETEXT_H

#include <QCoreApplication>
#include <QString>

// The texts of the vehicle profile functions: translated in one context,
// handed to the caller's error text when it gave one.
namespace VehicleProfile::Text {

inline QString tr(const char *text)
{
    return QCoreApplication::translate("VehicleProfile", text);
}

inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace VehicleProfile::Text

#endif // BRINDLOW_SETUP_VEHICLEPROFILETEXT_H
