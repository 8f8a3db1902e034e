#ifndef BRINDLOW_HUB_HUBCLIENT_H
#define BRINDLOW_HUB_HUBCLIENT_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>
#include <QString>

class HubIdentity;
class QSslSocket;
class QTimer;

// Reaches one paired board through a transit relay: a TCP connection to the
// relay, one request line naming the rendezvous (derived from the secret
// shared at pairing), the relay's "ok", then TLS 1.2 straight to the board,
// which is accepted only when its certificate is the one pinned at pairing.
// Once secure it carries the controller's frames both ways and writes a
// keep-alive frame every 5 s.
class HubClient : public QObject
{
    Q_OBJECT

public:
    enum State {
        Idle = 0,
        ConnectingToRelay = 1,
        AwaitingRelay = 2,
        Handshaking = 3,
        Secure = 4,
    };

    static constexpr int attemptTimeoutMs = 20000;
    static constexpr int heartbeatIntervalMs = 5000;
    static constexpr int maxRelayReply = 256;

    explicit HubClient(QObject *parent = nullptr);
    ~HubClient() override;

    // Starts reaching the board; false (with a diagnostic only) when an
    // input is unusable, which leaves a running link alone.
    bool connectToDevice(const QString &host, int port, const QByteArray &secret,
                         const QByteArray &deviceCertPem, const HubIdentity *identity);
    void disconnectFromDevice();
    // Delivers bytes waiting in the socket while secure (ready-read is not
    // repeated while a nested event loop runs inside an earlier handler).
    void poll();

    State state() const { return mState; }
    bool isSecure() const { return mState == Secure; }
    // The keep-alive and attempt timers, for tests that drive them.
    QTimer *heartbeatTimer() const { return mHeartbeatTimer; }
    QTimer *attemptTimer() const { return mAttemptTimer; }

public Q_SLOTS:
    void writeData(const QByteArray &data);

Q_SIGNALS:
    void connected();
    void disconnectedFromDevice();
    void dataReceived(const QByteArray &data);
    void error(const QString &message);

private Q_SLOTS:
    void onConnected();
    void onReadyRead();
    void onEncrypted();
    void onDisconnected();
    void onSslErrors(const QList<QSslError> &errors);
    void onTimeout();
    void onHeartbeat();

private:
    void onSocketError(int socketError);
    void startAttempt();
    bool readRelayReply();
    void fail(const QString &message);
    void reset();
    void dropSocket();

    QSslSocket *mSocket = nullptr;
    QTimer *mAttemptTimer;
    QTimer *mHeartbeatTimer;
    State mState = Idle;
    QByteArray mToken;
    QByteArray mSide;
    QByteArray mExpectedFingerprint;
    QByteArray mPeerFingerprint;
    QByteArray mRelayReply;
    QString mHost;
    int mPort = 0;
    QSslCertificate mCertificate;
    QSslKey mKey;
    bool mRetried = false;
    QString mRetryReason;
};

#endif // BRINDLOW_HUB_HUBCLIENT_H
