/*
 * Defines the logging category that set-up code writes its messages under.
 */
#include "setuplog.h"

Q_LOGGING_CATEGORY(lcSetup, "brindlow.setup")
