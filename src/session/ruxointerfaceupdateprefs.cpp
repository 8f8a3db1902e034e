// RuxoInterface: the update preferences, the introduction's flag and the
// seam to the application's update checks.

#include "ruxointerface.h"

#include "session/updateservice.h"

void RuxoInterface::setAppUpdateCheck(bool on)
{
    mPrefs.appUpdateCheck = on;
    mPrefs.storeChoices(mSettings);
}

void RuxoInterface::setShowFwUpdateAvailable(bool on)
{
    mPrefs.showFwUpdateAvailable = on;
    mPrefs.storeChoices(mSettings);
}

void RuxoInterface::setUpdateChannel(const QString &channel)
{
    // Reduced to a known channel before it is kept, so neither the member nor the store receives
    // any other text.
    mPrefs.updateChannel = SessionSettings::channelOf(channel);
    mPrefs.storeChoices(mSettings);
}

bool RuxoInterface::isIntroDone()
{
    return SessionSettings::isIntroDone(mSettings);
}

void RuxoInterface::setIntroDone(bool done)
{
    SessionSettings::setIntroDone(mSettings, done);
}

// ---------------------------------------------------------------- update checks

RuxoInterface::UpdateServiceFactory &RuxoInterface::updateServiceFactory()
{
    // A static inside the function is built on first use, so a factory can be set even during
    // static initialisation. All sessions share the one factory.
    static UpdateServiceFactory factory;
    return factory;
}

void RuxoInterface::setUpdateServiceFactory(UpdateServiceFactory factory)
{
    updateServiceFactory() = std::move(factory);
}

void RuxoInterface::startUpdateService()
{
    // With no factory set, mUpdates is left as it was and the check members below do nothing while
    // it is null. The factory must therefore be set before this call; setting it later starts
    // nothing.
    if (!updateServiceFactory())
        return;
    mUpdates = updateServiceFactory()(this);
}

void RuxoInterface::checkAppUpdate(bool manual)
{
    if (mUpdates)
        mUpdates->checkAppUpdate(manual);
}

void RuxoInterface::checkWhatsNew()
{
    if (mUpdates)
        mUpdates->checkWhatsNew();
}

void RuxoInterface::checkTestNotice(bool askServer)
{
    if (mUpdates)
        mUpdates->checkTestNotice(askServer);
}
