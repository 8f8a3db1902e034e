#ifndef BRINDLOW_VEHICLE_VEHICLELOG_H
#define BRINDLOW_VEHICLE_VEHICLELOG_H

#include <QLoggingCategory>

// The logging category of the vehicle-wide settings.
Q_DECLARE_LOGGING_CATEGORY(lcVehicle)

#endif // BRINDLOW_VEHICLE_VEHICLELOG_H
