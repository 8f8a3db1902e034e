#ifndef BRINDLOW_COMMANDS_REPLYWAIT_H
#define BRINDLOW_COMMANDS_REPLYWAIT_H

#include <QEventLoop>
#include <QObject>

#include <functional>

class Commands;

// One wait of a blocking transfer of the command layer (files, crash dumps,
// bootloader memory): the request is sent, then a nested event loop runs
// until a handler calls finish() or the time-out passes. Handlers connected
// with on() see the replies only while the wait runs; a reply that comes
// after the wait has ended reaches nobody. After the wait the command layer's
// timed-out flag tells whether it ended by its time.
//
// The time-out is a QTimer, or the command layer's wait clock when a test
// has installed one (Commands::setWaitClock); Commands::expireWait() ends the
// innermost running wait as its timer would.
class ReplyWait
{
public:
    using Listen = std::function<void(ReplyWait &wait)>;
    using Send = std::function<void()>;

    ReplyWait(Commands *commands, int timeoutMs);
    ~ReplyWait();
    ReplyWait(const ReplyWait &) = delete;
    ReplyWait &operator=(const ReplyWait &) = delete;

    // Connects a reply signal of the command layer for this wait only. The
    // handler sees no reply after the wait was finished or expired, not even
    // a second one decoded from the same read of the link.
    template<typename Signal, typename Handler> void on(Signal signal, Handler handler)
    {
        QObject::connect(mCommands, signal, &mContext,
                         [this, handler = std::move(handler)](const auto &...args) {
                             if (!mFinished && !mExpired)
                                 handler(args...);
                         });
    }
    // The awaited reply came: the wait ends.
    void finish();
    // Ends the wait as its time-out would.
    void expire();

    // Sends, then waits. True when a handler finished the wait in time.
    bool run(const Send &send);

    // Sends the request and waits, up to `maxSends` times while the waits run
    // out; a reply that came (even one reporting failure) is not asked again.
    // `listen` connects the handlers of each attempt. True when answered.
    static bool withRepeats(Commands *commands, int timeoutMs, int maxSends, const Listen &listen,
                            const Send &send);
    // One send and one wait.
    static bool once(Commands *commands, int timeoutMs, const Listen &listen, const Send &send)
    {
        return withRepeats(commands, timeoutMs, 1, listen, send);
    }

private:
    Commands *mCommands;
    int mTimeoutMs;
    QEventLoop mLoop;
    QObject mContext;
    bool mFinished = false;
    bool mExpired = false;
};

// The one blocking operation of the command layer running at a time. The
// operations share the cancel flag, the progress figures and the timed-out
// flag, so an operation started while another waits (from a timer or a page
// inside the nested loop) would corrupt the other's transfer: it is refused,
// with a debug line, and returns its failure value at once.
class BlockingOperation
{
public:
    BlockingOperation(Commands *commands, const char *name);
    ~BlockingOperation();
    BlockingOperation(const BlockingOperation &) = delete;
    BlockingOperation &operator=(const BlockingOperation &) = delete;

    bool started() const { return mStarted; }

private:
    Commands *mCommands;
    bool mStarted = false;
};

#endif // BRINDLOW_COMMANDS_REPLYWAIT_H
