/*
 * Carries a camera's bytes through the relay hub by wrapping a HubClient in the CameraLink
 * signals. make() copies the stored pairing into a new link, open() wires the client and starts
 * connecting, and mPollTimer then drives the client while it is connected. mOpen gates writing and
 * keeps one loss from being reported twice.
 */
#include "camerahublink.h"

#include "hub/hubclient.h"
#include "hub/hubidentity.h"
#include "hub/hubpairings.h"

CameraHubLink *CameraHubLink::make(const QString &name, QObject *parent)
{
    if (name.isEmpty())
        return nullptr;
    HubPairings pairings;
    if (!pairings.load())
        return nullptr;
    for (const HubPairedDevice &device : pairings.devices()) {
        if (device.name != name)
            continue;
        auto *link = new CameraHubLink(name, parent);
        link->mRelayHost = device.relayHost;
        link->mRelayPort = device.relayPort;
        link->mSecret = device.secret;
        link->mCert = device.cert;
        link->mIsFriend = device.isFriend;
        return link;
    }
    return nullptr;
}

CameraHubLink::CameraHubLink(const QString &name, QObject *parent)
    : CameraLink(parent)
    , mClient(new HubClient(this))
    , mIdentity(new HubIdentity(this))
    , mName(name)
{
    mPollTimer.setInterval(pollIntervalMs);
    mPollTimer.setTimerType(Qt::PreciseTimer);
    connect(&mPollTimer, &QTimer::timeout, mClient, &HubClient::poll);
}

CameraHubLink::~CameraHubLink()
{
    close();
}

void CameraHubLink::wireClient()
{
    // open() may run more than once; without this, each run would add another set of connections
    // and every signal would be repeated.
    mClient->disconnect(this);
    connect(mClient, &HubClient::connected, this, [this] {
        mOpen = true;
        mPollTimer.start();
        Q_EMIT opened();
    });
    connect(mClient, &HubClient::dataReceived, this, &CameraLink::received);
    connect(mClient, &HubClient::error, this, [this](const QString &text) {
        // Cleared before closed() goes out, so a disconnectedFromDevice that follows the error
        // finds mOpen false and adds no second report.
        mOpen = false;
        mPollTimer.stop();
        Q_EMIT closed(tr("Could not reach %1 through the hub: %2").arg(mName, text));
    });
    connect(mClient, &HubClient::disconnectedFromDevice, this, [this] {
        if (!mOpen)
            return;
        mOpen = false;
        mPollTimer.stop();
        Q_EMIT closed(tr("%1 left the hub.").arg(mName));
    });
}

void CameraHubLink::open()
{
    mOpen = false;
    mClosedQuietly = false;
    if (mIsFriend) {
        closeLater(tr("Only the owner of %1 may watch its camera.").arg(mName));
        return;
    }
    wireClient();
    if (!mIdentity->load() || !mClient->connectToDevice(mRelayHost, mRelayPort, mSecret, mCert, mIdentity)) {
        // Cuts off the client, so later signals from the failed attempt cannot add to the report
        // queued below.
        mClient->disconnect(this);
        closeLater(tr("Could not start connecting to %1.").arg(mName));
    }
}

// The refusal reaches the feed only after open() returned and the feed
// entered its connecting phase; close() in between silences it.
void CameraHubLink::closeLater(const QString &why)
{
    QTimer::singleShot(0, this, [this, why] {
        if (!mClosedQuietly)
            Q_EMIT closed(why);
    });
}

void CameraHubLink::close()
{
    mPollTimer.stop();
    mOpen = false;
    mClosedQuietly = true;
    // Must come before disconnectFromDevice(), or the client's own signal could surface as
    // closed() after a deliberate close.
    mClient->disconnect(this);
    mClient->disconnectFromDevice();
}

void CameraHubLink::write(const QByteArray &bytes)
{
    if (mOpen)
        mClient->writeData(bytes);
}
