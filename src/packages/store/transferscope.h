#ifndef BRINDLOW_PACKAGES_TRANSFERSCOPE_H
#define BRINDLOW_PACKAGES_TRANSFERSCOPE_H

#include "commands/replywait.h"

#include <optional>

// The session's one blocking transfer, as the steps of one loader take it:
// the outermost step (an installation, or a single erase, upload or store
// request) holds the command layer's guard, and the steps it runs inside
// itself pass under it. Another transfer started meanwhile (from a timer or
// a page during a nested wait) is refused by the command layer as before.
class TransferScope
{
public:
    // `depth` counts the loader's scopes open now; it outlives the scope.
    TransferScope(Commands *commands, int &depth, const char *name)
        : mDepth(depth)
    {
        if (depth == 0) {
            mOperation.emplace(commands, name);
            mStarted = mOperation->started();
        } else {
            mStarted = true;
        }
        if (mStarted)
            ++mDepth;
    }
    ~TransferScope()
    {
        if (mStarted)
            --mDepth;
    }
    TransferScope(const TransferScope &) = delete;
    TransferScope &operator=(const TransferScope &) = delete;

    bool started() const { return mStarted; }

private:
    int &mDepth;
    std::optional<BlockingOperation> mOperation;
    bool mStarted = false;
};

#endif // BRINDLOW_PACKAGES_TRANSFERSCOPE_H
