#ifndef BRINDLOW_TESTS_QMLWARNINGS_H
#define BRINDLOW_TESTS_QMLWARNINGS_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>

// Collects every warning (and worse) the process logs, so a test can fail on
// any QML warning; everything is still printed.
namespace QmlWarnings {

inline QStringList &recorded()
{
    static QStringList list;
    return list;
}

inline void recordingHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        recorded().append(msg);
    std::fprintf(stderr, "%s\n", qPrintable(msg));
}

inline void install()
{
    qInstallMessageHandler(recordingHandler);
}

} // namespace QmlWarnings

#endif // BRINDLOW_TESTS_QMLWARNINGS_H
