/*
 * Defines the logging category that the map view's warnings go to.
 */
#include "maplog.h"

Q_LOGGING_CATEGORY(lcMap, "brindlow.map")
