#ifndef BRINDLOW_SESSION_RTLOGAPI_H
#define BRINDLOW_SESSION_RTLOGAPI_H

#include "protocol/datatypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the session asks of the realtime-data log. The log itself lives in a
// higher area (it listens to the session's command layer); the session owns
// one through this interface and forwards its invokable operations to it.
class RtLogApi
{
public:
    virtual ~RtLogApi() = default;

    virtual bool openInFolder(const QString &outDirectory, const QString &namePrefix = QString()) = 0;
    virtual bool openInGrantedFolder(const QString &namePrefix = QString()) = 0;
    virtual bool openOnDescriptor(int fd, const QString &displayName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString filePath() const = 0;
    virtual QList<LOG_DATA> samples() const = 0;
    virtual bool loadFile(const QString &file) = 0;
    virtual bool loadData(const QByteArray &data) = 0;
    virtual LOG_DATA sampleAtFraction(double x) const = 0;
    virtual LOG_DATA sampleAtElapsed(int timeMs) const = 0;
    virtual void setQuiet(bool quiet) = 0;
    virtual bool quiet() const = 0;

    // Loads a log from a file, or from its bytes.
    bool loadRtLogFile(const QString &file) { return loadFile(file); }
    bool loadRtLogFile(const QByteArray &data) { return loadData(data); }
};

#endif // BRINDLOW_SESSION_RTLOGAPI_H
