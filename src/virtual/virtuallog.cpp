/*
 * Defines the logging category under which the simulated controller's messages can be filtered.
 */
#include "virtuallog.h"

Q_LOGGING_CATEGORY(lcVirtual, "brindlow.virtual")
