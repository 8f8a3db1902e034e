#ifndef BRINDLOW_SETUP_DIRECTTARGET_H
#define BRINDLOW_SETUP_DIRECTTARGET_H

class RuxoInterface;

// Direct addressing for a batch run: the run switches the command layer's
// forwarding target itself while the session ignores forwarding changes (so
// its link timer does not take a switch for a new controller). The target and
// the ignore state found at the start are put back by restoreTarget() and
// endIgnore(), or by the destructor for whatever is still owed.
class DirectTarget
{
public:
    explicit DirectTarget(RuxoInterface *ruxo);
    ~DirectTarget();
    DirectTarget(const DirectTarget &) = delete;
    DirectTarget &operator=(const DirectTarget &) = delete;

    // The connected controller for a negative id, else that CAN id.
    void select(int canId);
    void restoreTarget();
    // Ignores forwarding changes again: a bus scan's own overrides clear the
    // ignore state when they end.
    void ignoreAgain();
    void endIgnore();

private:
    RuxoInterface *mRuxo;
    bool mSavedSendCan;
    int mSavedCanId;
    bool mSavedIgnore;
    bool mTargetOwed = true;
    bool mIgnoreOwed = true;
};

#endif // BRINDLOW_SETUP_DIRECTTARGET_H
