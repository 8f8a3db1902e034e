#ifndef BRINDLOW_SESSION_CANFORWARDING_H
#define BRINDLOW_SESSION_CANFORWARDING_H

#include <QList>
#include <QObject>
#include <QString>

class RuxoInterface;

// The session's use of CAN forwarding: the temporary override with which a
// procedure talks to one controller behind the connected one and then puts
// the previous target back, the blocking scan of the bus, and the choice of
// the controller whose live values the riding pages show.
class CanForwarding : public QObject
{
    Q_OBJECT

public:
    explicit CanForwarding(RuxoInterface *session);

    void beginOverride(bool fwdCan, int canId);
    void endOverride();
    bool overrideActive() const { return mOverrideActive; }

    // Pings the bus; empty when no link is open or the ping timed out.
    QList<int> scan();
    QList<int> lastScan() const { return mLastScan; }

    // -2 none, -1 the board the link reaches, else a CAN id. Computed once
    // per link.
    int liveController();
    void forgetLiveController() { mLiveController = -3; }

    QList<int> vehicleControllers(QList<QString> *names);

private:
    RuxoInterface *mSession;
    bool mOverrideActive = false;
    bool mSavedSendCan = false;
    int mSavedCanId = -1;
    QList<int> mLastScan;
    int mLiveController = -3;
    bool mLiveControllerBusy = false;
};

#endif // BRINDLOW_SESSION_CANFORWARDING_H
