#ifndef BRINDLOW_SOUND_AUDIOPLAYER_H
#define BRINDLOW_SOUND_AUDIOPLAYER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class RuxoInterface;

// Plays a sound file (WAV or MP3) through the motor: the clip is decoded and
// conditioned to signed 8-bit samples, the drive voltage comes from the
// motor's measured resistance and inductance, and the samples stream to the
// controller with the audio-stream command. Every status reply refills the
// controller's queue with as many packets as it has room for, less those
// still on their way. Instead of streaming, the clip can be written to a
// clip file that the bridge board plays from its card.
class AudioPlayer : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("session/ruxointerface.h")
    Q_PROPERTY(RuxoInterface *ruxo READ ruxo WRITE setRuxo)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)

public:
    // The audio-stream sub-commands.
    enum Sub { StreamStart = 0, StreamData = 1, StreamStatus = 2, StreamStop = 3 };

    static constexpr int statusIntervalMs = 100;
    static constexpr int configTimeoutMs = 8000;
    static constexpr int silentControllerMs = 2000;
    static constexpr int lostReplyMs = 500;
    static constexpr int samplesPerPacket = 400;
    // The clip file: magic, version, then the start request as sent.
    static constexpr char clipMagic[] = "BRDA";
    static constexpr int clipHeaderBytes = 21;

    explicit AudioPlayer(QObject *parent = nullptr);
    ~AudioPlayer() override;

    RuxoInterface *ruxo() const;
    void setRuxo(RuxoInterface *ruxo);
    bool isPlaying() const { return mPlaying; }

    Q_INVOKABLE void setCurrentA(double a);
    Q_INVOKABLE void setMaxVolts(double v);
    Q_INVOKABLE void setRate(int hz);
    Q_INVOKABLE void setLimitSeconds(double s);
    Q_INVOKABLE void setHighpassHz(double hz);
    Q_INVOKABLE void setCompress(double k);
    Q_INVOKABLE void setSmooth(bool on);

    double currentA() const { return mCurrentA; }
    double maxVolts() const { return mMaxVolts; }
    int rate() const { return mRate; }
    double limitSeconds() const { return mLimitSeconds; }
    double highpassHz() const { return mHighpassHz; }
    double compress() const { return mCompress; }
    bool smooth() const { return mSmooth; }

    Q_INVOKABLE bool playFile(const QString &path);
    Q_INVOKABLE bool exportFile(const QString &path, const QString &out);
    Q_INVOKABLE void stop();
    Q_INVOKABLE QString summary() const { return mSummary; }

    // The start request's payload after the sub-command: rate and volts as
    // 32-bit auto-scaled floats, then the smoothing flag.
    static QByteArray startPayload(int rate, double volts, bool smooth);
    // A whole clip file for these samples.
    static QByteArray clipFile(int rate, double volts, bool smooth, const QByteArray &samples);

    // The monotonic clock in milliseconds the reply and play clocks read;
    // tests set their own and drive the status timer's slot.
    void setClock(std::function<qint64()> nowMs);

Q_SIGNALS:
    void playingChanged();
    void error(const QString &message);
    void progress(double atS, double totalS);
    void finished(int underruns);

private Q_SLOTS:
    void onStatusTimer();
    void onConfigTimeout();
    void onStatus(int sub, int freeSlots, int queued, int underruns, bool playing, int dropped);

private:
    bool connected() const;
    void prepare();
    void pump(int freeSlots);
    void finish();
    void fail(const QString &message);
    void dropConnections();
    void setPlaying(bool playing);
    void send(int sub, const QByteArray &payload = QByteArray());

    QPointer<RuxoInterface> mRuxo;
    bool mPlaying = false;
    bool mLoading = false;
    // Counts plays, stops and failures: work that waited off the GUI thread
    // goes on only when nothing of these happened meanwhile.
    quint64 mRun = 0;

    double mCurrentA = 10;
    double mMaxVolts = 8.5;
    int mRate = 12000;
    double mLimitSeconds = 0;
    double mHighpassHz = 120;
    double mCompress = 0;
    bool mSmooth = true;

    QMetaObject::Connection mConfigConnection;
    QMetaObject::Connection mReplyConnection;
    QTimer mStatusTimer;
    QTimer mConfigTimer;
    std::function<qint64()> mNow;
    qint64 mLastReplyMs = -1; // -1: the reply clock does not run
    qint64 mPlayStartMs = -1; // -1: the play clock does not run

    QString mName;
    QList<float> mDecoded;
    int mDecodedRate = 0;
    bool mDecodedCut = false; // the file held more than the length limit (or the hour)
    QString mExportPath;
    QByteArray mPrepared;

    qint64 mSent = 0;
    int mPending = 0;
    int mUnderruns = 0;
    int mDropped = 0;
    int mCapacity = 0;
    int mEndUnderruns = -1;
    bool mStarted = false;
    QString mSummary;
};

#endif // BRINDLOW_SOUND_AUDIOPLAYER_H
