/*
 * Defines the logging category that the firmware code's messages go to.
 */
#include "firmwarelog.h"

Q_LOGGING_CATEGORY(lcFirmware, "brindlow.firmware")
