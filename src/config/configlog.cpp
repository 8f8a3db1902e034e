/*
 * Defines the logging category the configuration code writes its messages to.
 */
#include "config/configlog.h"

Q_LOGGING_CATEGORY(lcConfig, "brindlow.config")
