#ifndef BRINDLOW_HUB_RELAYHUB_H
#define BRINDLOW_HUB_RELAYHUB_H

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class HubDeviceSetup;
class HubIdentity;
class HubPairingSession;
class HubPairings;
class HubRelayLink;
class RuxoInterface;
class QTimer;

// The relay-hub operations QML calls (as the singleton "Hub"): this
// installation's identity and friend texts, the list of paired boards with
// renaming and forgetting, accepting an invitation, connecting the session
// to a paired board through the relay, pairing and inviting over the
// connected link, and the board's own list of who may connect. The
// identity, the pairing store and the pairing dialogue are made at the first
// operation that needs them and kept.
class RelayHub : public QObject
{
    Q_OBJECT

public:
    static constexpr int refusalQuietMs = 1000;
    static constexpr int defaultPort = 4001;
    // How long the board has to answer a request for its list of tools or
    // a removal before the page is told it did not.
    static constexpr int toolAnswerWaitMs = 5000;

    explicit RelayHub(RuxoInterface *ruxo, QObject *parent = nullptr);
    ~RelayHub() override;

    // Lets every session open relay-hub links.
    static void install();

    // The relay a pairing or an invitation names by default:
    // "ZT_RELAY_HOST" and "ZT_RELAY_PORT" override the built-in one.
    Q_INVOKABLE static QString defaultRelayHost();
    Q_INVOKABLE static int defaultRelayPort();

    // Why this installation cannot use the hub (its identity or its list of
    // paired devices is unusable), empty when it can. The calls below that
    // return a text return this or their own failure, empty when done; those
    // returning a list or a text return an empty one while the hub is unusable.
    Q_INVOKABLE QString hubReadiness();
    Q_INVOKABLE QString connectHubRelay(const QString &fingerprintHex);
    Q_INVOKABLE QVariantList hubPairedDevices();
    Q_INVOKABLE QString hubForgetDevice(const QString &fingerprintHex);
    Q_INVOKABLE QString hubRenameDevice(const QString &fingerprintHex, const QString &name);
    Q_INVOKABLE QString hubIdentityFingerprint();
    Q_INVOKABLE QString hubIdentityCheckCode();
    Q_INVOKABLE QString hubFriendId();
    Q_INVOKABLE QString hubFriendIdCheckCode(const QString &text) const;
    Q_INVOKABLE QVariantMap hubPreviewInvite(const QString &text) const;
    Q_INVOKABLE QString hubAcceptInvite(const QString &text, const QString &name);
    Q_INVOKABLE bool isHubRelayConnected() const { return mLinkOpen; }
    Q_INVOKABLE bool isHubFriend() const;
    Q_INVOKABLE QString mainLinkKey() const;

    // Pairing and inviting over the connected link, one dialogue at a time;
    // a refusal to start is returned, the outcome comes as hubPairingFinished
    // (and hubInviteReady).
    Q_INVOKABLE QString hubStartPairing(const QString &name, const QString &relayHost, int relayPort,
                                        bool regenerate = false);
    Q_INVOKABLE void hubCancelPairing();
    Q_INVOKABLE bool isHubPairing() const;
    Q_INVOKABLE QString hubStartInvite(const QString &friendIdText, const QString &name,
                                       const QString &relayHost, int relayPort);
    // The connected board's list of who may connect, and removal from it;
    // the answers come as hubToolListRx and hubToolRemoved (with why they
    // failed, a board that stays silent included), or hubProvisionRefused
    // when the board takes neither over the link in use.
    Q_INVOKABLE void hubRequestToolList();
    Q_INVOKABLE void hubRemoveTool(const QString &fingerprintHex);

    // The pairing dialogue, made and wired on first need.
    HubPairingSession *hubSession();
    HubDeviceSetup *deviceSetup() const { return mDeviceSetup; }

    // The clock the refusal notices are spaced by, in ms (tests set it).
    void setClock(std::function<qint64()> clock) { mClock = std::move(clock); }
    HubIdentity *identity() const { return mIdentity; }
    // The pairing store, once an operation has loaded it (the pairing
    // dialogue adds to it); null before.
    HubPairings *pairings() const { return mPairingsLoaded ? mPairings.get() : nullptr; }

public Q_SLOTS:
    // The board's time to answer a request about its tools has run out
    // (what the wait's timer calls; tests call it in its place).
    void toolAnswerWaitExpired();

Q_SIGNALS:
    void hubRelayConnectedChanged(bool connected);
    void hubPairingProgress(const QString &message);
    void hubPairingFinished(bool ok, const QString &message, const QString &fingerprint);
    void hubInviteReady(const QString &inviteText, const QString &deviceCode);
    // Each map: "fingerprint" (hex), "fingerprintText", "checkCode",
    // "isFriend", "isThis" (this installation).
    void hubToolListRx(const QVariantList &tools, bool ok, const QString &why);
    void hubToolRemoved(bool ok, const QString &why);
    void hubProvisionRefused(const QString &why);
    void hubDeviceSetUp(bool changed, const QString &message);

private:
    bool hubEnsureReady(QString *why = nullptr);
    static QString listNotSaved();
    static QString alreadyPairing();
    static QString notConnected();
    HubRelayLink *relayLink();
    void onLinkUp();
    void onLinkDown();
    void onRefusedForFriend(int packetId);
    void hubProvisionReply(const QByteArray &payload);
    void onPrint(const QString &line);
    bool canSendProvisioning() const;
    bool isLocalLink() const;
    bool reachesBoardAsOwner() const;
    void awaitToolAnswer(bool &asked);
    void toolAnswered(bool &asked);

    RuxoInterface *mRuxo;
    HubIdentity *mIdentity = nullptr;
    std::unique_ptr<HubPairings> mPairings;
    bool mPairingsLoaded = false;
    bool mIdentityTried = false;
    bool mLinkOpen = false;
    bool mConnectAsFriend = false;
    HubRelayLink *mLink = nullptr;
    HubPairingSession *mSession = nullptr;
    HubDeviceSetup *mDeviceSetup;
    std::function<qint64()> mClock;
    qint64 mLastRefusalShownMs = -1;
    // The requests about the board's tools that wait for its answer.
    QTimer *mToolWait;
    bool mToolListAsked = false;
    bool mToolRemovalAsked = false;
};

#endif // BRINDLOW_HUB_RELAYHUB_H
