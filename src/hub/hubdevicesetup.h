#ifndef BRINDLOW_HUB_HUBDEVICESETUP_H
#define BRINDLOW_HUB_HUBDEVICESETUP_H

#include <QMetaObject>
#include <QObject>
#include <QString>

class QTimer;
class RuxoInterface;

// Switches a freshly paired board's hub client on: its first custom
// configuration gets "use_tcp_hub", "tcp_hub_url" and "tcp_hub_port", and
// the write counts only once the board acknowledges that configuration.
// While the board's custom configurations are still being read, the call
// waits for them (a later pairing replaces a waiting call).
class HubDeviceSetup : public QObject
{
    Q_OBJECT

public:
    static constexpr int ackTimeoutMs = 2500;

    explicit HubDeviceSetup(RuxoInterface *ruxo, QObject *parent = nullptr);

    void enable(const QString &relayHost, int relayPort);
    bool isWaitingForAck() const;

Q_SIGNALS:
    // `changed`: the board took new hub settings.
    void setUp(bool changed, const QString &message);

public Q_SLOTS:
    // The board did not confirm the write in time.
    void onAckTimeout();

private:
    void onAck(int confId);
    void dropPending();

    RuxoInterface *mRuxo;
    QMetaObject::Connection mDeferred;
    QTimer *mAckTimer;
    QString mDoneText;
};

#endif // BRINDLOW_HUB_HUBDEVICESETUP_H
