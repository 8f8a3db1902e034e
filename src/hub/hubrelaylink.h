#ifndef BRINDLOW_HUB_HUBRELAYLINK_H
#define BRINDLOW_HUB_HUBRELAYLINK_H

#include "hub/hubpairings.h"
#include "links/link.h"

class HubClient;
class HubIdentity;

// The session's link to a paired board through the relay hub (kind 7). It
// opens to one pairing record and is never reopened by itself: the user
// picks the board again.
class HubRelayLink : public Link
{
    Q_OBJECT

public:
    explicit HubRelayLink(QObject *parent = nullptr);

    // A new link, for LinkManager::registerKind().
    static Link *create(QObject *parent) { return new HubRelayLink(parent); }

    // Starts reaching `device`; false when its record or the identity is
    // unusable (nothing is signalled then).
    bool open(const HubPairedDevice &device, const HubIdentity *identity);

    HubClient *client() const { return mClient; }
    // The board the link was last started to, and whether as a friend.
    QString deviceName() const { return mName; }
    bool isFriend() const { return mFriend; }

    Kind kind() const override { return KindRelayHub; }
    bool isUp() const override;
    void write(const QByteArray &frame) override;
    void close() override;
    void poll() override;
    QString description() const override;
    bool reopen() override { return false; }

private:
    HubClient *mClient;
    QString mName;
    bool mFriend = false;
};

#endif // BRINDLOW_HUB_HUBRELAYLINK_H
