/*
 * Runs FcInit on a worker thread; finish, also called on destruction, waits because a running
 * QThread must not be destroyed.
 */
#include "fontconfigwarmup.h"

#include <fontconfig/fontconfig.h>

FontConfigWarmup::~FontConfigWarmup()
{
    finish();
}

void FontConfigWarmup::start()
{
    if (mThread)
        return;
    mThread.reset(QThread::create([] { FcInit(); }));
    mThread->setObjectName(QStringLiteral("FontConfigWarmup"));
    mThread->start();
}

void FontConfigWarmup::finish()
{
    if (mThread)
        mThread->wait();
}
