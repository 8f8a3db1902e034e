#ifndef BRINDLOW_SESSION_SESSIONLOG_H
#define BRINDLOW_SESSION_SESSIONLOG_H

#include <QLoggingCategory>

// The logging category of the device session and its command layer.
Q_DECLARE_LOGGING_CATEGORY(lcSession)

#endif // BRINDLOW_SESSION_SESSIONLOG_H
