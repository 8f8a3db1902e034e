/*
 * Saves the forwarding target and ignore state on construction and puts each back once, tracked by
 * two owed flags.
 */
#include "directtarget.h"

#include "commands/commands.h"
#include "session/ruxointerface.h"

DirectTarget::DirectTarget(RuxoInterface *ruxo)
    : mRuxo(ruxo)
    , mSavedSendCan(ruxo->commands()->getSendCan())
    , mSavedCanId(ruxo->commands()->getCanSendId())
    , mSavedIgnore(ruxo->isIgnoringCanChanges())
{
    mRuxo->ignoreCanChange(true);
}

DirectTarget::~DirectTarget()
{
    // The target goes back first, while forwarding changes are still ignored.
    restoreTarget();
    endIgnore();
}

void DirectTarget::select(int canId)
{
    // Owed again even if restoreTarget() already ran, so one object can serve several switches.
    mTargetOwed = true;
    mRuxo->commands()->setSendCan(canId >= 0, canId);
}

void DirectTarget::restoreTarget()
{
    if (!mTargetOwed)
        return;
    mTargetOwed = false;
    mRuxo->commands()->setSendCan(mSavedSendCan, mSavedCanId);
}

void DirectTarget::ignoreAgain()
{
    mIgnoreOwed = true;
    mRuxo->ignoreCanChange(true);
}

void DirectTarget::endIgnore()
{
    if (!mIgnoreOwed)
        return;
    mIgnoreOwed = false;
    mRuxo->ignoreCanChange(mSavedIgnore);
}
