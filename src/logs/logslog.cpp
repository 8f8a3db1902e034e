/*
 * Defines the logging category under which the log code reports its warnings.
 */
#include "logslog.h"

Q_LOGGING_CATEGORY(lcLogs, "brindlow.logs")
