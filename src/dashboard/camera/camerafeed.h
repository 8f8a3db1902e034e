#ifndef BRINDLOW_DASHBOARD_CAMERAFEED_H
#define BRINDLOW_DASHBOARD_CAMERAFEED_H

#include "cameralink.h"
#include "camerawire.h"
#include "protocol/packet.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// The rear camera's pictures: reaches a camera board over a link of its own
// (TCP, or through the relay hub) or rides the dashboard's main link, fetches
// one still JPEG after another, decodes it and publishes it with its age, its
// rate and a state, so that a frozen picture never passes for a live one.
// A picture is decoded off the GUI thread, one at a time, and only when its
// header claims a size a camera sends (CameraPicture).
class CameraFeed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString via READ via WRITE setVia NOTIFY configChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY configChanged)
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY configChanged)
    Q_PROPERTY(QString hubName READ hubName WRITE setHubName NOTIFY configChanged)
    Q_PROPERTY(QString size READ size WRITE setSize NOTIFY configChanged)
    Q_PROPERTY(int quality READ quality WRITE setQuality NOTIFY configChanged)
    Q_PROPERTY(int staleAfterMs READ staleAfterMs WRITE setStaleAfterMs NOTIFY configChanged)
    Q_PROPERTY(int minIntervalMs READ minIntervalMs WRITE setMinIntervalMs NOTIFY configChanged)
    Q_PROPERTY(bool configured READ configured NOTIFY configChanged)
    Q_PROPERTY(bool shared READ shared WRITE setShared NOTIFY configChanged)
    Q_PROPERTY(QString shareKey READ shareKey NOTIFY configChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY frameChanged)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY frameChanged)
    Q_PROPERTY(int frames READ frames NOTIFY frameChanged)
    Q_PROPERTY(int lastBytes READ lastBytes NOTIFY frameChanged)
    Q_PROPERTY(double fps READ fps NOTIFY frameChanged)
    Q_PROPERTY(int ageMs READ ageMs NOTIFY ageChanged)
    Q_PROPERTY(bool stale READ stale NOTIFY ageChanged)

public:
    using HubLinkFactory = std::function<CameraLink *(const QString &name, QObject *parent)>;
    using Clock = std::function<qint64()>;

    static constexpr int defaultPort = 65102;
    static constexpr int frameWaitMs = 6000;  // a FRAME reply, or the link opening
    static constexpr int readWaitMs = 2000;   // READ replies
    static constexpr int errorRetryMs = 2000; // after a lost link or a refusal
    static constexpr int busyRetryMs = 150;
    static constexpr int badPictureRetryMs = 500;
    static constexpr int damagedRetryMs = 200;
    static constexpr int ageTickMs = 250;
    static constexpr int maxInFlight = 4;
    static constexpr int maxAgeMs = 86400000;
    static constexpr int stopLingerMs = 1000;

    explicit CameraFeed(QObject *parent = nullptr);
    ~CameraFeed() override;

    static void setHubLinkFactory(HubLinkFactory factory);

    bool active() const { return mActive; }
    void setActive(bool active);
    QString via() const { return mVia; }
    void setVia(const QString &via);
    QString host() const { return mHost; }
    void setHost(const QString &host);
    int port() const { return mPort; }
    void setPort(int port);
    QString hubName() const { return mHubName; }
    void setHubName(const QString &name);
    QString size() const { return mSize; }
    void setSize(const QString &size);
    int quality() const { return mQuality; }
    void setQuality(int quality);
    int staleAfterMs() const { return mStaleAfterMs; }
    void setStaleAfterMs(int ms);
    int minIntervalMs() const { return mMinIntervalMs; }
    void setMinIntervalMs(int ms);
    bool configured() const;
    bool shared() const { return mShared; }
    void setShared(bool shared);
    QString shareKey() const;

    QString state() const;
    QString message() const { return mMessage; }
    bool hasFrame() const { return !mImage.isNull(); }
    int frameWidth() const { return mImage.width(); }
    int frameHeight() const { return mImage.height(); }
    int frames() const { return mFrames; }
    int lastBytes() const { return mLastBytes; }
    double fps() const { return mFps; }
    int ageMs() const;
    bool stale() const;

    // The picture held (null when none), for the view.
    const QImage &frame() const { return mImage; }

    Q_INVOKABLE void takePacket(const QByteArray &packet);
    Q_INVOKABLE bool showStill(const QString &path, int ageMs);
    Q_INVOKABLE void clearFrame();

    // Where `host` leads: the address and the port, a port after a single
    // colon overriding `defaultPortValue`.
    static QPair<QString, int> splitHost(const QString &host, int defaultPortValue);

    // For tests: the monotonic clock in milliseconds, and the timers to drive.
    void setClock(Clock clock);
    QTimer *replyTimer() { return &mReplyTimer; }
    QTimer *retryTimer() { return &mRetryTimer; }
    QTimer *ageTimer() { return &mAgeTimer; }
    CameraLink *link() const { return mLink; }

Q_SIGNALS:
    void activeChanged();
    void configChanged();
    void stateChanged();
    void frameChanged();
    void ageChanged();
    void outgoing(const QByteArray &payload);

private:
    // Decoding: a picture is being decoded off the GUI thread; nothing is
    // asked meanwhile.
    enum class Phase { Idle, Connecting, Asking, Reading, Decoding, Waiting };

    qint64 now() const;
    void start();
    void restartIfActive();
    void stop(bool sendStop);
    void send(const QByteArray &payload);
    void ask();
    void pump();
    void finish();
    void onDecoded();
    void undecodable();
    void retry(int delayMs, const QString &message);
    void handlePayload(const QByteArray &payload);
    void handleFrameReply(const CameraWire::FrameReply &reply);
    void handleReadReply(const CameraWire::ReadReply &reply);
    void onReplyTimeout();
    void onRetryTimeout();
    void onAgeTick();
    void acceptPicture(const QImage &image, quint32 frameId, int bytes);
    void setMessage(const QString &message);

    bool mActive = false;
    QString mVia = QStringLiteral("local");
    QString mHost;
    int mPort = defaultPort;
    QString mHubName;
    QString mSize = QStringLiteral("qvga");
    int mQuality = 60;
    int mStaleAfterMs = 1500;
    int mMinIntervalMs = 100;
    bool mShared = false;
    QString mMessage;
    int mFrames = 0;
    int mLastBytes = 0;
    double mFps = 0;

    Phase mPhase = Phase::Idle;
    QPointer<CameraLink> mLink;
    Packet mFramer;
    CameraWire::Assembler mAssembler;
    quint32 mLastFrameId = 0;
    int mReasks = 0;
    QTimer mReplyTimer;
    QTimer mRetryTimer;
    QTimer mAgeTimer;
    QElapsedTimer mElapsed;
    Clock mClock;
    qint64 mAskedAt = 0;
    qint64 mCaptureUnderWay = 0;
    QImage mImage;
    qint64 mCapturedAt = 0;
    qint64 mPreviousCapture = -1;
    bool mAnnouncedStale = false;
    bool mUsingMainLink = false;
    QFutureWatcher<QImage> mDecoder;
    quint32 mDecodingId = 0;
    int mDecodingBytes = 0;

    static HubLinkFactory sHubLinkFactory;
};

#endif // BRINDLOW_DASHBOARD_CAMERAFEED_H
