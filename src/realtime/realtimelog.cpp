/*
 * Defines the logging category the realtime code writes its messages to.
 */
#include "realtimelog.h"

Q_LOGGING_CATEGORY(lcRealtime, "brindlow.realtime")
