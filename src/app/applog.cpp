/*
 * Defines the logging category under which the application's messages are filtered.
 */
#include "applog.h"

Q_LOGGING_CATEGORY(lcApp, "brindlow.app")
