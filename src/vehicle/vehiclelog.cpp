/*
 * Defines the logging category behind lcVehicle, filtered by the name "brindlow.vehicle".
 */
#include "vehiclelog.h"

Q_LOGGING_CATEGORY(lcVehicle, "brindlow.vehicle")
