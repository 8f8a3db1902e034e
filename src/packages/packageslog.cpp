/*
 * Defines the logging category for messages of the package code.
 */
#include "packageslog.h"

Q_LOGGING_CATEGORY(lcPackages, "brindlow.packages")
