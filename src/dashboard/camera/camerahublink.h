#ifndef BRINDLOW_DASHBOARD_CAMERAHUBLINK_H
#define BRINDLOW_DASHBOARD_CAMERAHUBLINK_H

#include "cameralink.h"

#include <QTimer>

class HubClient;
class HubIdentity;

// A camera board paired through the relay hub, reached with a relay client
// and an identity of the link's own, so the main connection is never touched.
// A friend's pairing never gets a camera connection: the refusal is local.
class CameraHubLink : public CameraLink
{
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 20;

    // A link to the first paired board called exactly `name`; null when the
    // name is empty, the pairing store does not load or no board has it.
    // Nothing connects yet.
    static CameraHubLink *make(const QString &name, QObject *parent);

    ~CameraHubLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return mOpen; }
    void write(const QByteArray &bytes) override;

    QString name() const { return mName; }
    bool isFriend() const { return mIsFriend; }

private:
    CameraHubLink(const QString &name, QObject *parent);
    void wireClient();
    void closeLater(const QString &why);

    HubClient *mClient;
    HubIdentity *mIdentity;
    QString mName;
    QString mRelayHost;
    int mRelayPort = 0;
    QByteArray mSecret;
    QByteArray mCert;
    QTimer mPollTimer;
    bool mOpen = false;
    bool mIsFriend = false;
    bool mClosedQuietly = false;
};

#endif // BRINDLOW_DASHBOARD_CAMERAHUBLINK_H
