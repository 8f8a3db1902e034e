/*
 * Gives lcCommands its one definition and the name that logging rules match.
 */
#include "commandslog.h"

Q_LOGGING_CATEGORY(lcCommands, "brindlow.commands")
