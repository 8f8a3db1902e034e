#ifndef BRINDLOW_COMMANDS_COMMANDSLOG_H
#define BRINDLOW_COMMANDS_COMMANDSLOG_H

#include <QLoggingCategory>

// The logging category of the command layer and its blocking transfers.
Q_DECLARE_LOGGING_CATEGORY(lcCommands)

#endif // BRINDLOW_COMMANDS_COMMANDSLOG_H
