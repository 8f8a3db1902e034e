/*
 * Defines the category for link messages; logging rules address it as "brindlow.links".
 */
#include "linkslog.h"

Q_LOGGING_CATEGORY(lcLinks, "brindlow.links")
