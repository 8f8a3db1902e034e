#ifndef BRINDLOW_CONFIG_CONFIGLOG_H
#define BRINDLOW_CONFIG_CONFIGLOG_H

#include <QLoggingCategory>

// Messages of the configuration area, the migration store included:
// "brindlow.config".
Q_DECLARE_LOGGING_CATEGORY(lcConfig)

#endif // BRINDLOW_CONFIG_CONFIGLOG_H
