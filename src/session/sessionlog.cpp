/*
 * Defines the category by whose name session messages are filtered.
 */
#include "sessionlog.h"

Q_LOGGING_CATEGORY(lcSession, "brindlow.session")
