#ifndef BRINDLOW_VIRTUAL_VIRTUALAUDIOSTREAM_H
#define BRINDLOW_VIRTUAL_VIRTUALAUDIOSTREAM_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <functional>

class QTimer;
class VByteArray;

// The simulated controller's audio stream: sample chunks queue up and are
// played against a clock at the announced sample rate (one byte, one sample);
// each time the queue runs dry after playing, an underrun is counted.
class VirtualAudioStream : public QObject
{
    Q_OBJECT

public:
    static constexpr int queueCapacity = 12;
    static constexpr int tickIntervalMs = 5;
    static constexpr double defaultSampleRate = 8000.0;

    // A monotonic clock in milliseconds.
    using Clock = std::function<qint64()>;

    explicit VirtualAudioStream(QObject *parent = nullptr);

    // Replaces the monotonic clock, so tests decide how much time passes.
    void setClock(Clock clock);

    // Handles one request body (the sub-command and its data) and returns the
    // status reply payload.
    QByteArray handle(VByteArray &body);

    int queued() const { return int(mQueue.size()); }
    quint32 underruns() const { return mUnderruns; }
    bool isPlaying() const { return mPlaying; }
    // The tick timer, once the first request created it.
    QTimer *tickTimer() const { return mTickTimer; }

public Q_SLOTS:
    // One clock step: plays every chunk the elapsed time has paid for.
    void audioTick();

private:
    enum Sub { Start = 0, Data = 1, Stop = 3 };

    void start(double sampleRate);
    QByteArray status(int sub) const;

    Clock mClock;
    QElapsedTimer mMonotonic;
    QList<QByteArray> mQueue;
    bool mPlaying = false;
    double mSampleRate = defaultSampleRate;
    double mCredit = 0.0;
    qint64 mLastTick = 0;
    quint32 mUnderruns = 0;
    bool mDry = false;
    bool mPlayedSinceStart = false;
    QTimer *mTickTimer = nullptr;
};

#endif // BRINDLOW_VIRTUAL_VIRTUALAUDIOSTREAM_H
