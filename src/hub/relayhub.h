#ifndef BRINDLOW_HUB_RELAYHUB_H
#define BRINDLOW_HUB_RELAYHUB_H

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class HubIdentity;
class HubPairings;
class HubRelayLink;
class RuxoInterface;

// The relay-hub operations QML calls (as the singleton "Hub"): this
// installation's identity and friend texts, the list of paired boards with
// renaming and forgetting, accepting an invitation, and connecting the
// session to a paired board through the relay. The identity and the pairing
// store are made at the first operation that needs them and kept.
class RelayHub : public QObject
{
    Q_OBJECT

public:
    static constexpr int refusalQuietMs = 1000;
    static constexpr int defaultPort = 4001;

    explicit RelayHub(RuxoInterface *ruxo, QObject *parent = nullptr);
    ~RelayHub() override;

    // Lets every session open relay-hub links.
    static void install();

    // The relay a pairing or an invitation names by default:
    // "ZT_RELAY_HOST" and "ZT_RELAY_PORT" override the built-in one.
    Q_INVOKABLE static QString defaultRelayHost();
    Q_INVOKABLE static int defaultRelayPort();

    Q_INVOKABLE bool connectHubRelay(const QString &fingerprintHex);
    Q_INVOKABLE QVariantList hubPairedDevices();
    Q_INVOKABLE bool hubForgetDevice(const QString &fingerprintHex);
    Q_INVOKABLE bool hubRenameDevice(const QString &fingerprintHex, const QString &name);
    Q_INVOKABLE QString hubIdentityFingerprint();
    Q_INVOKABLE QString hubIdentityCheckCode();
    Q_INVOKABLE QString hubFriendId();
    Q_INVOKABLE QString hubFriendIdCheckCode(const QString &text) const;
    Q_INVOKABLE QVariantMap hubPreviewInvite(const QString &text) const;
    Q_INVOKABLE bool hubAcceptInvite(const QString &text, const QString &name);
    Q_INVOKABLE bool isHubRelayConnected() const { return mLinkOpen; }
    Q_INVOKABLE bool isHubFriend() const;
    Q_INVOKABLE QString mainLinkKey() const;

    // The clock the refusal notices are spaced by, in ms (tests set it).
    void setClock(std::function<qint64()> clock) { mClock = std::move(clock); }
    HubIdentity *identity() const { return mIdentity; }
    // The pairing store, once an operation has loaded it (the pairing
    // dialogue adds to it); null before.
    HubPairings *pairings() const { return mPairingsLoaded ? mPairings.get() : nullptr; }

Q_SIGNALS:
    void hubRelayConnectedChanged(bool connected);

private:
    bool hubEnsureReady();
    HubRelayLink *relayLink();
    void onLinkUp();
    void onLinkDown();
    void onRefusedForFriend(int packetId);

    RuxoInterface *mRuxo;
    HubIdentity *mIdentity = nullptr;
    std::unique_ptr<HubPairings> mPairings;
    bool mPairingsLoaded = false;
    bool mIdentityTried = false;
    bool mLinkOpen = false;
    bool mConnectAsFriend = false;
    HubRelayLink *mLink = nullptr;
    std::function<qint64()> mClock;
    qint64 mLastRefusalShownMs = -1;
};

#endif // BRINDLOW_HUB_RELAYHUB_H
