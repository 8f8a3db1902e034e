#ifndef BRINDLOW_COMMANDS_REQUESTGUARDS_H
#define BRINDLOW_COMMANDS_REQUESTGUARDS_H

#include "commands/commandtable.h"

#include <QList>

// The requests that are sent and not yet answered, in the order they were
// sent, each with its target: the connected controller or the CAN id that
// forwarding pointed at when it was sent.
//
// A guarded request is not sent again to the same target while its previous
// one is unanswered; another target's request of the same kind goes out at
// once. Nothing in a reply names the controller that sent it, so a reply is
// matched to the oldest unanswered request of its kind: a controller answers
// its own requests in the order they arrive and forwards a request to the CAN
// bus only after it has answered the ones before it. The match releases the
// guard of that request's target and tells the decoder what the request was
// for (a stored read, a write check, a configuration write).
//
// The command layer's 10 ms timer counts every request down; one that runs
// out is given up and its guard released, so a late reply is then taken as
// one nobody waits for.
class RequestGuards
{
public:
    using Kind = CommandTable::InFlight;

    static constexpr int tickMs = 10;
    static constexpr int inFlightTicks = 100; // 1 s
    static constexpr int canPingTicks = 1000; // 10 s
    static constexpr int writeAckTicks = 300; // 3 s for a controller to store and acknowledge a configuration

    // Targets: a CAN id (0 to 255), or one of these.
    static constexpr int connectedTarget = -1; // the controller the link reaches
    static constexpr int unknownTarget = -2;   // a reply no request waits for

    // What the reply to a read must do besides filling its set.
    enum class Purpose : quint8 { Plain, Stored, WriteCheck };

    struct Request
    {
        Kind kind = Kind::None;
        int index = 0; // custom configuration index; 0 for the other kinds
        int target = unknownTarget;
        Purpose purpose = Purpose::Plain;
        int write = -1; // the configuration write a copy belongs to; -1 for reads
        int ticksLeft = 0;
        bool holdsGuard = false;
    };

    // How long a request of `kind` waits for its reply, in ticks.
    static int ticksFor(Kind kind);

    // False, and nothing recorded, while `target`'s guard of this kind and
    // index is held; otherwise records the request, holding the guard.
    bool acquire(Kind kind, int target, int index = 0, Purpose purpose = Purpose::Plain);
    // Records a request sent without its guard whose reply is still expected:
    // a write check, a copy of a configuration write.
    void note(Kind kind, int target, Purpose purpose = Purpose::Plain, int write = -1);
    bool held(Kind kind, int target, int index = 0) const;
    // Takes the oldest unanswered request of this kind and index out of the
    // journal and releases the guard of its target. A request with target
    // unknownTarget when none waits.
    Request answer(Kind kind, int index = 0);
    // The unanswered requests of `target` with this kind and purpose become
    // plain ones: a fresh read supersedes a pending write check.
    void forgetPurpose(Kind kind, int target, Purpose purpose);
    // One tick of the request timer: returns the requests that ran out.
    QList<Request> tick();
    // Takes every unanswered request out of the journal, releasing all
    // guards: no reply to them can come any more.
    QList<Request> takeAll();

    int pendingCount() const { return int(mPending.size()); }

private:
    QList<Request> mPending; // in the order they were sent
};

#endif // BRINDLOW_COMMANDS_REQUESTGUARDS_H
