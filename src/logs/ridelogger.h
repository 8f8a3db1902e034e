#ifndef BRINDLOW_LOGS_RIDELOGGER_H
#define BRINDLOW_LOGS_RIDELOGGER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class RuxoInterface;

// Records every ride: while enabled and a controller is connected, it keeps
// a realtime-data log named "ride-..." open in the realtime-log folder,
// polls the values that fill its rows when nobody else does, holds the log
// through short link losses and continues it when the same vehicle comes
// back, and deletes the oldest ride logs when together they pass a size
// cap. Logs started by hand are never touched. The session owns one.
class RideLogger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int capMb READ capMb WRITE setCapMb NOTIFY capMbChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    static constexpr int pollIntervalMs = 100;
    // Another poller's replies this recent make the logger's own needless.
    static constexpr int repliesFreshMs = pollIntervalMs * 3 / 2;
    static constexpr int tickIntervalMs = 1000;
    static constexpr int gracePeriodMs = 60000;
    static constexpr int pruneEveryTicks = 30;
    static constexpr qint64 freeSpaceFloor = 200LL * 1024 * 1024;
    static constexpr qint64 bytesPerMb = 1024 * 1024;
    static constexpr int minCapMb = 10;
    static constexpr int maxCapMb = 100000;
    static constexpr int defaultCapMb = 500;

    // One ride-log file in the folder.
    struct Entry
    {
        QString name;
        qint64 size = 0;
    };

    // Free bytes of the storage holding a folder, -1 when unknown.
    using FreeSpace = std::function<qint64(const QString &folder)>;
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    // Makes every RuxoInterface created from now on own a RideLogger.
    static void install();
    // The session's ride logger, null when none is installed; QML reaches
    // it as the `RideLog` singleton.
    static RideLogger *of(RuxoInterface *ruxo);

    RideLogger(RuxoInterface *ruxo, QObject *parent);

    bool enabled() const { return mEnabled; }
    void setEnabled(bool on);
    int capMb() const { return mCapMb; }
    void setCapMb(int mb);
    bool active() const { return mActive; }
    QString status() const { return mStatus; }
    // The ride-log folder: the realtime log's folder setting as a path.
    Q_INVOKABLE QString folder() const;

    // Which ride logs to delete, oldest first, so the ride logs together
    // (the open one, `current`, included but never chosen) are no larger
    // than `capBytes`. Only "ride-" names (exact case) ending in ".csv" (any
    // case) count.
    static QStringList toRemove(const QList<Entry> &entries, qint64 capBytes, const QString &current);
    static int clampCapMb(int mb);

    // For tests: free space and the clock of the reply ages.
    void setFreeSpaceSource(FreeSpace source) { mFreeSpace = std::move(source); }
    void setClock(Clock clock) { mClock = std::move(clock); }

public Q_SLOTS:
    // Every second: notices a log closed by hand, starts or continues a
    // ride log when the vehicle allows, and prunes now and then.
    void tick();
    // Every 100 ms while recording: asks for the values of a row unless
    // another poller's replies are arriving.
    void poll();
    void prune();
    // The end of the grace period after a link loss.
    void vehicleDidNotComeBack();

Q_SIGNALS:
    void enabledChanged();
    void capMbChanged();
    void activeChanged();
    void statusChanged();
    void logStarted(const QString &name, bool resumed);
    void logClosed(const QString &name, const QString &why);

private:
    bool startLog();
    void closeLog(const QString &why);
    void onFwRx(bool rx, bool limited);
    void onLink();
    bool workOutTarget();
    void setStatus(const QString &text);
    void report(const QString &text, bool isGood);
    bool fresh(qint64 stampMs) const;
    // Whether the realtime log is open on the file `name`.
    bool ownLogOpen(const QString &name) const;
    bool ownLogOpen() const { return ownLogOpen(mCurrentName); }
    QByteArray vehicleIdentity() const;

    RuxoInterface *mRuxo;
    bool mEnabled = false;
    int mCapMb = defaultCapMb;
    bool mActive = false;
    QString mCurrentName;
    QByteArray mVehicle;
    int mTarget = -2;
    bool mTargetReady = false;
    bool mHeld = false;
    QString mStatus;
    int mTicks = 0;
    qint64 mValuesAt = -1;
    qint64 mSetupAt = -1;

    QTimer *mPollTimer;
    QTimer *mTickTimer;
    QTimer *mGraceTimer;
    FreeSpace mFreeSpace;
    Clock mClock;
};

#endif // BRINDLOW_LOGS_RIDELOGGER_H
