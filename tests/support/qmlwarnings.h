#ifndef BRINDLOW_TESTS_QMLWARNINGS_H
#define BRINDLOW_TESTS_QMLWARNINGS_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// Collects every warning (and worse) the process logs, so a test can fail on
// any QML warning, and every message for tests that look for a log line.
// QTest::qExec installs the test log's handler without passing messages on to
// the one installed before it: install this from initTestCase(), in front of
// the test log, which still prints everything and honours ignoreMessage().
namespace QmlWarnings {

inline QStringList &recorded()
{
    static QStringList list;
    return list;
}

// Every message, debug lines included.
inline QStringList &messages()
{
    static QStringList list;
    return list;
}

// Which warnings count; all of them unless a test narrows it.
inline std::function<bool(const QString &)> &counts()
{
    static std::function<bool(const QString &)> filter;
    return filter;
}

inline QtMessageHandler &testLogHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    messages().append(msg);
    if (type != QtDebugMsg && type != QtInfoMsg && (!counts() || counts()(msg)))
        recorded().append(msg);
    if (testLogHandler())
        testLogHandler()(type, context, msg);
}

inline void install()
{
    const QtMessageHandler previous = qInstallMessageHandler(recordingHandler);
    if (previous != recordingHandler)
        testLogHandler() = previous;
}

} // namespace QmlWarnings

#endif // BRINDLOW_TESTS_QMLWARNINGS_H
