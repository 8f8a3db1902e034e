#ifndef BRINDLOW_SESSION_CANFORWARDING_H
#define BRINDLOW_SESSION_CANFORWARDING_H

#include "protocol/datatypes.h"

#include <QList>
#include <QObject>
#include <QString>

class Commands;

// The session's use of CAN forwarding: temporary overrides with which a
// procedure talks to one controller behind the connected one and then puts
// the previous target back, the blocking scan of the bus, and the choice of
// the controller whose live values the riding pages show.
//
// Overrides nest, by owner token. begin() saves the target it finds, switches
// the command layer to the new one and returns a token; end(token) puts the
// saved target back once every override begun after it has ended as well. So
// a scan or probe inside an override restores the override it found, and
// only the end of the outermost restores the target from before the first.
// An override ended out of order is marked and unwinds with the last one
// inside it. Closing the link ends every override at once (endAll()); the
// tokens they had are stale afterwards and end() ignores them.
//
// While any override is held the link timer takes no change of target for a
// new controller (the ignore state); the end of the outermost clears it.
class CanForwarding : public QObject
{
    Q_OBJECT

public:
    // What CAN forwarding needs of the session.
    class Seam
    {
    public:
        virtual ~Seam() = default;
        virtual bool isLinkUp() const = 0;
        // Asks controller `canId` (-1 the connected one) for its firmware
        // without running the handshake; true when it answered in time.
        virtual bool probeFirmware(FW_RX_PARAMS *params, int canId, int timeoutMs) = 0;
        // The firmware the handshake last accepted.
        virtual FW_RX_PARAMS handshakeFirmware() const = 0;
    };

    using Token = quint64;

    // Holds an override for a scope.
    class Scope
    {
    public:
        Scope(CanForwarding &can, bool fwdCan, int canId)
            : mCan(can)
            , mToken(can.begin(fwdCan, canId))
        {
        }
        ~Scope() { mCan.end(mToken); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        CanForwarding &mCan;
        Token mToken;
    };

    CanForwarding(Seam &seam, Commands *commands, QObject *parent = nullptr);

    Token begin(bool fwdCan, int canId);
    void end(Token token);
    void endAll();
    bool overrideActive() const { return !mHeld.isEmpty(); }

    // The override pages use (canTmpOverride): the first call begins it, a
    // later one only switches its target; endOverride() ends it and does
    // nothing when it is not held.
    void beginOverride(bool fwdCan, int canId);
    void endOverride();

    bool ignoringChanges() const { return mIgnoreChanges; }
    void setIgnoreChanges(bool ignore) { mIgnoreChanges = ignore; }

    // Pings the bus; empty when no link is open or the ping timed out.
    QList<int> scan();
    QList<int> lastScan() const { return mLastScan; }

    // -2 none, -1 the board the link reaches, else a CAN id. Computed once
    // per link.
    int liveController();
    void forgetLiveController() { mLiveController = -3; }

    // The motor controllers of the vehicle in order: -1 when the connected
    // board is one (asked with forwarding off), then every node of the scan
    // that is one, the node forwarded to as well. `names` and `uuids`
    // receive each one's hardware name and UUID.
    QList<int> vehicleControllers(QList<QString> *names, QList<QByteArray> *uuids = nullptr);

private:
    struct Held
    {
        Token token;
        bool savedSendCan;
        int savedCanId;
        bool ended;
    };
    qsizetype indexOf(Token token) const;

    Seam &mSeam;
    Commands *mCommands;
    QList<Held> mHeld; // innermost last
    Token mLastToken = 0;
    Token mPageOverride = 0; // 0: none held
    bool mIgnoreChanges = false;
    QList<int> mLastScan;
    int mLiveController = -3;
    bool mLiveControllerBusy = false;
};

#endif // BRINDLOW_SESSION_CANFORWARDING_H
