/*
 * Keeps samples in a vector that may store more than the span and exposes only its tail, while
 * setSpan() and push() trim the front.
 */
#include "samplehistory.h"

#include <algorithm>

SampleHistory::SampleHistory(QObject *parent)
    : QObject(parent)
{
}

void SampleHistory::setSpan(int span)
{
    span = std::max(1, span);
    if (span == mSpan)
        return;
    const std::span<const qreal> kept = values();
    const qsizetype keep = std::min<qsizetype>(qsizetype(kept.size()), span);
    // Stored samples older than the old span go too, or a larger span would bring them back into
    // values().
    mValues.erase(mValues.begin(), mValues.end() - keep);
    mSpan = span;
    Q_EMIT spanChanged();
    Q_EMIT changed();
}

QList<qreal> SampleHistory::samples() const
{
    const std::span<const qreal> held = values();
    return QList<qreal>(held.begin(), held.end());
}

std::span<const qreal> SampleHistory::values() const
{
    const size_t n = std::min(mValues.size(), size_t(mSpan));
    return {mValues.data() + (mValues.size() - n), n};
}

void SampleHistory::push(qreal value)
{
    // With a span of 240, 480 stored samples shrink to 239, and the new one makes 240.
    if (mValues.size() >= 2 * size_t(mSpan))
        mValues.erase(mValues.begin(), mValues.end() - (mSpan - 1));
    mValues.push_back(value);
    Q_EMIT changed();
}

void SampleHistory::clear()
{
    if (mValues.empty())
        return;
    mValues.clear();
    Q_EMIT changed();
}
