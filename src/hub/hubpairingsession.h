#ifndef BRINDLOW_HUB_HUBPAIRINGSESSION_H
#define BRINDLOW_HUB_HUBPAIRINGSESSION_H

#include <QByteArray>
#include <QObject>
#include <QString>

class Commands;
class HubIdentity;
class HubPairings;
class QTimer;

// One dialogue with a bridge board over the provisioning command (160):
// pairing (this installation becomes an owner: the board's certificate and
// rendezvous secret are read, this installation's certificate and
// crash-report key handed over, and the board stored as paired) or an
// invitation (a friend's certificate is recorded on the board and the
// board's certificate and secret become an invitation text; nothing is
// stored here). Each request waits for its reply under a step timer.
class HubPairingSession : public QObject
{
    Q_OBJECT

public:
    enum Step {
        Idle = 0,
        Status = 1,
        Keygen = 2,
        DeviceCert = 3,
        Rendezvous = 4,
        ToolCert = 5,
        OwnerKey = 6,
        Confirm = 7,
        ListTools = 8,
    };
    Q_ENUM(Step)

    static constexpr int defaultStepTimeoutMs = 20000;

    explicit HubPairingSession(QObject *parent = nullptr);
    ~HubPairingSession() override;

    // Begins a pairing; false (nothing signalled) when an argument is
    // unusable or a dialogue runs.
    bool start(Commands *commands, HubIdentity *identity, HubPairings *pairings, const QString &name,
               const QString &relayHost, int relayPort, bool regenerate);
    // Begins an invitation of the friend whose certificate is `friendPem`.
    bool startInvite(Commands *commands, const QByteArray &friendPem, const QString &name,
                     const QString &relayHost, int relayPort);
    void cancel();
    // Ends a running dialogue with `message` (the board refused the link).
    void refuse(const QString &message);

    Step step() const { return mStep; }
    bool isRunning() const { return mStep != Idle; }

Q_SIGNALS:
    void progress(const QString &message);
    void paired(const QString &relayHost, int relayPort);
    // `fingerprint`: the board's, 64 lower-case hex digits; empty on failure.
    void finished(bool ok, const QString &message, const QString &fingerprint);
    void inviteReady(const QString &inviteText, const QString &deviceCode);

public Q_SLOTS:
    void onProvisionReply(const QByteArray &payload);
    void onTimeout();

private:
    bool begin(Commands *commands, const QString &name, const QString &relayHost, int relayPort);
    void advanceTo(Step step, const QString &text);
    void send(const QByteArray &payload);
    QByteArray toolText() const;
    void sendToolChunk();

    void onStatus(const QByteArray &reply);
    void onKeygen(const QByteArray &reply);
    void onDeviceCert(const QByteArray &reply);
    void onRendezvous(const QByteArray &reply);
    void onToolCert(const QByteArray &reply);
    void sendOwnerKey();
    void onOwnerKey(const QByteArray &reply);
    void onListTools(const QByteArray &reply);
    void succeed();
    void succeedInvite();
    void fail(const QString &message);
    void stop();
    QString timeoutText() const;

    Commands *mCommands = nullptr;
    HubIdentity *mIdentity = nullptr;
    HubPairings *mPairings = nullptr;
    QTimer *mTimer;
    Step mStep = Idle;
    bool mRegenerate = false;
    bool mKeygenSent = false;
    QString mName;
    QString mRelayHost;
    int mRelayPort = 0;
    QByteArray mDeviceCert;
    int mDeviceCertTotal = 0;
    QByteArray mSecret;
    int mToolOffset = 0;
    bool mInvite = false;
    QByteArray mFriendCert;
    int mStepTimeoutMs = defaultStepTimeoutMs;
};

#endif // BRINDLOW_HUB_HUBPAIRINGSESSION_H
