#ifndef BRINDLOW_TESTS_MAP_TRACKSOURCE_H
#define BRINDLOW_TESTS_MAP_TRACKSOURCE_H

#include "logs/maptracksource.h"

#include <QMap>
#include <QObject>

// A loaded log as the map item sees it: a track with one position per
// whole second, live fixes, and a count of how often the track was read.
class TrackSource : public QObject, public MapTrackSource
{
    Q_OBJECT
    Q_INTERFACES(MapTrackSource)

public:
    double llh[3] = {57.78100308, 12.76925422, 253.76};
    QList<QPointF> track;
    QList<QPointF> live;
    quint64 generation = 1;
    mutable int trackReads = 0;

    void enuRef(double *out) const override
    {
        for (int i = 0; i < 3; ++i)
            out[i] = llh[i];
    }
    QList<QPointF> trackPoints() const override
    {
        ++trackReads;
        return track;
    }
    quint64 trackGeneration() const override { return generation; }
    QList<QPointF> liveTrack() const override { return live; }
    // The track point of second t, when there is one.
    bool positionAt(double t, double *xy) const override
    {
        const int i = int(t);
        if (i != t || i < 0 || i >= track.size())
            return false;
        xy[0] = track.at(i).x();
        xy[1] = track.at(i).y();
        return true;
    }
};

#endif // BRINDLOW_TESTS_MAP_TRACKSOURCE_H
