#ifndef BRINDLOW_LINKS_LINKSLOG_H
#define BRINDLOW_LINKS_LINKSLOG_H

#include <QLoggingCategory>

// The logging category of the links, the bridge servers and their announcements.
Q_DECLARE_LOGGING_CATEGORY(lcLinks)

#endif // BRINDLOW_LINKS_LINKSLOG_H
