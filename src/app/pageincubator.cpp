#include "pageincubator.h"

#include <QTimer>

PageIncubator::PageIncubator(QObject *parent)
    : QObject(parent)
{
}

void PageIncubator::incubatingObjectCountChanged(int count)
{
    if (count > 0)
        schedule();
}

void PageIncubator::schedule()
{
    if (mScheduled)
        return;
    mScheduled = true;
    // Queued, not run here: the count changes while QML creates objects.
    QTimer::singleShot(0, this, &PageIncubator::incubateSlice);
}

void PageIncubator::incubateSlice()
{
    mScheduled = false;
    if (incubatingObjectCount() == 0)
        return;
    incubateFor(sliceMs);
    if (incubatingObjectCount() > 0)
        schedule();
}
