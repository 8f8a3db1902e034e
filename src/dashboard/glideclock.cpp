#include "glideclock.h"

#include "dashglide.h"

#include <QCoreApplication>
#include <QPointer>

GlideClock::GlideClock(QObject *parent)
    : QObject(parent)
{
    mTimer.setInterval(stepMs);
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, &GlideClock::step);
    mSince.start();
}

GlideClock *GlideClock::instance()
{
    // The glides live with their items on the GUI thread; the clock goes
    // with the application.
    static QPointer<GlideClock> clock;
    if (!clock)
        clock = new GlideClock(QCoreApplication::instance());
    return clock;
}

qint64 GlideClock::nowMs() const
{
    return mTimeSource ? mTimeSource() : mSince.elapsed();
}

void GlideClock::setTimeSource(std::function<qint64()> source)
{
    mTimeSource = std::move(source);
}

void GlideClock::add(DashGlide *glide)
{
    if (!mGlides.contains(glide))
        mGlides.append(glide);
    if (!mTimer.isActive())
        mTimer.start();
}

void GlideClock::remove(DashGlide *glide)
{
    mGlides.removeOne(glide);
    if (mGlides.isEmpty())
        mTimer.stop();
}

void GlideClock::step()
{
    const qint64 now = nowMs();
    // A glide that ends leaves the list while it is walked: walk a copy.
    const QList<DashGlide *> glides = mGlides;
    for (DashGlide *glide : glides) {
        if (mGlides.contains(glide))
            glide->advance(now);
    }
}
