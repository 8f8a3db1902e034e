/*
 * Defines the logging category that lets hub messages be filtered together.
 */
#include "hublog.h"

Q_LOGGING_CATEGORY(lcHub, "brindlow.hub")
