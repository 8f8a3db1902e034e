#ifndef BRINDLOW_SETUP_ZEROCURRENTTAIL_H
#define BRINDLOW_SETUP_ZEROCURRENTTAIL_H

#include <QObject>
#include <QPointer>

class RuxoInterface;

// Keeps a stopped motor stopped: sends zero current to one controller on a
// few more ticks (one lost frame on a lossy link must not leave the motor at
// its last duty), then gives the controller's app output back. It belongs to
// the session, so it finishes even when the procedure that stopped the motor
// is gone; each command goes out inside its own CAN override.
class ZeroCurrentTail : public QObject
{
    Q_OBJECT

public:
    static void start(RuxoInterface *ruxo, int target, int ticks, int tickMs);
    // Zero current to the target at once, then the tail; nothing without a
    // link. `target` is a CAN id, or -1 for the connected controller.
    static void stopNow(RuxoInterface *ruxo, int target, int ticks, int tickMs);

private:
    ZeroCurrentTail(RuxoInterface *ruxo, int target, int ticks);
    void tick();
    void sendToTarget(bool zeroCurrent);

    QPointer<RuxoInterface> mRuxo;
    int mTarget;
    int mTicksLeft;
};

#endif // BRINDLOW_SETUP_ZEROCURRENTTAIL_H
