#ifndef BRINDLOW_LOGS_RTLOG_H
#define BRINDLOW_LOGS_RTLOG_H

#include "protocol/datatypes.h"
#include "session/rtlogapi.h"

#include <QDateTime>
#include <QFile>
#include <QGeoPositionInfo>
#include <QObject>
#include <QPointer>

#include <functional>

#include <QGeoPositionInfoSource>

#include <optional>
class RuxoInterface;

// The realtime-data log: while open, one CSV row and one sample per motor
// values reply of the session's command layer, each carrying the latest
// setup values, IMU values and phone position. Reads such files back into
// the sample list. Owned by the session, which forwards its operations.
class RtLog : public QObject, public RtLogApi
{
    Q_OBJECT

public:
    // A long ride: three hours at the main window's 20 samples a second.
    // The file keeps every row; the list keeps the newest this many.
    static constexpr int maxSamples = 3 * 3600 * 20;
    // A fix is used while at most this many whole seconds old.
    static constexpr int maxFixAgeSeconds = 2;
    static constexpr int positionIntervalMs = 5;
    // Attempts at a free file name when a log of the same second exists.
    static constexpr int maxNameAttempts = 1000;

    using Clock = std::function<QDateTime()>;
    using PositionSourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;

    // Makes every RuxoInterface created from now on own an RtLog.
    static void install();
    // The session's log, null when none is installed; QML reaches it as
    // the `RealtimeLog` singleton.
    static RtLog *of(RuxoInterface *ruxo);
    // A folder or file given as a plain path or as a local file URL (as
    // QML's pickers give them), as a path.
    static QString localPath(const QString &pathOrUrl);

    explicit RtLog(RuxoInterface *ruxo);
    ~RtLog() override;

    // For tests: the current time, and where position sources come from.
    void setClock(Clock clock) { mClock = std::move(clock); }
    void setPositionSourceFactory(PositionSourceFactory factory) { mPositionFactory = std::move(factory); }
    // The platform's granted log folder; this platform grants none.
    void setGrantedFolder(std::function<bool()> hasFolder, std::function<int(const QString &)> createFd);

    bool openInFolder(const QString &outDirectory, const QString &namePrefix) override;
    bool openInGrantedFolder(const QString &namePrefix) override;
    bool openOnDescriptor(int fd, const QString &displayName) override;
    void close() override;
    bool isOpen() const override { return mFile.isOpen(); }
    QString filePath() const override;
    QList<LOG_DATA> samples() const override { return mSamples; }
    bool loadFile(const QString &file) override;
    bool loadData(const QByteArray &data) override;
    LOG_DATA sampleAtFraction(double x) const override;
    LOG_DATA sampleAtElapsed(int timeMs) const override;
    void setQuiet(bool quiet) override { mQuiet = quiet; }
    bool quiet() const override { return mQuiet; }

    QGeoPositionInfoSource *positionSource() const { return mPositionSource; }

    // The log's operations as the pages call them (`RealtimeLog`).
    Q_INVOKABLE bool openRtLogFile(const QString &outDirectory, const QString &namePrefix = QString())
    {
        return openInFolder(outDirectory, namePrefix);
    }
    Q_INVOKABLE bool openRtLogFileSaf(const QString &namePrefix = QString())
    {
        return openInGrantedFolder(namePrefix);
    }
    Q_INVOKABLE bool openRtLogFileFd(int fd, const QString &displayName)
    {
        return openOnDescriptor(fd, displayName);
    }
    Q_INVOKABLE void closeRtLogFile() { close(); }
    Q_INVOKABLE bool isRtLogOpen() const { return isOpen(); }
    Q_INVOKABLE QString rtLogFilePath() const { return filePath(); }
    Q_INVOKABLE QList<LOG_DATA> getRtLogData() const { return samples(); }
    Q_INVOKABLE bool loadRtLogFile(const QString &file) { return loadFile(file); }
    Q_INVOKABLE bool loadRtLogFile(const QByteArray &data) { return loadData(data); }
    Q_INVOKABLE LOG_DATA getRtLogSample(double x) const { return sampleAtFraction(x); }
    Q_INVOKABLE LOG_DATA getRtLogSampleAtValTimeFromStart(int time) const { return sampleAtElapsed(time); }
    Q_INVOKABLE bool rtLogQuiet() const { return quiet(); }
    Q_INVOKABLE void setRtLogQuiet(bool on) { setQuiet(on); }

Q_SIGNALS:
    // The log could not be opened, written, read or given positions, under
    // the title the user reads it with ("Log to file", "Positioning", "Read
    // Log File"). An open or load that fails returns false after this; a
    // write that fails mid-ride closes the log. The window shows it: on the
    // status line while the log is quiet, else in its message dialog.
    void failed(const QString &title, const QString &why);

public Q_SLOTS:
    void takeValues(const MC_VALUES &values);
    void takePosition(const QGeoPositionInfo &info);

private:
    // Writes the header once the file is open; the result is whether the log is open.
    bool finishOpen(bool ok);
    // Writes and flushes; on failure closes the log and reports it.
    bool writeToFile(const QByteArray &bytes);
    // Replaces the samples with a parsed log; `name` is the file's, if any.
    bool load(const QByteArray &data, const QString &name);
    void appendSample(const LOG_DATA &sample);
    void startPositionSource();
    QDateTime now() const { return mClock(); }

    RuxoInterface *mRuxo;
    Clock mClock;
    PositionSourceFactory mPositionFactory;
    std::function<bool()> mHasGrantedFolder;
    std::function<int(const QString &)> mCreateGrantedFd;

    QFile mFile;
    QString mDisplayName;
    QList<LOG_DATA> mSamples;
    QByteArray mRowBuffer;
    bool mQuiet = false;

    QDateTime mSetupTime;
    QDateTime mImuTime;
    QPointer<QGeoPositionInfoSource> mPositionSource;
    // The last fix; none before the first (most runs never log a position).
    std::optional<QGeoPositionInfo> mPosition;
    QDateTime mPositionTime;
};

#endif // BRINDLOW_LOGS_RTLOG_H
