/*
 * Defines the logging category that messages sent to lcProtocol go through.
 */
#include "protocol/protocollog.h"

Q_LOGGING_CATEGORY(lcProtocol, "brindlow.protocol")
