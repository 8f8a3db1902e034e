// RuxoInterface: the motor-limit profiles, forwarded to LimitProfiles.

#include "ruxointerface.h"

// Built on first use and owned by the session through its parent. It works on the address of
// mPrefs.profiles, so it shares the list that SessionSettings::store() writes. The signal is
// connected inside the branch, hence only once.
LimitProfiles *RuxoInterface::limitProfiles()
{
    if (!mProfiles) {
        mProfiles = new LimitProfiles(&mPrefs.profiles, mMcConfig, this);
        connect(mProfiles, &LimitProfiles::profilesUpdated, this, &RuxoInterface::profilesUpdated);
    }
    return mProfiles;
}

void RuxoInterface::updateMcconfFromProfile(const MCCONF_TEMP &profile)
{
    // A false result means that the profile was not written; the user then gets the reason as a
    // failure message.
    if (!limitProfiles()->writeToMotorConfig(profile))
        emitStatusMessage(LimitProfiles::noSpeedFactorText(), false);
}
