#ifndef BRINDLOW_LOGS_MAPTRACKSOURCE_H
#define BRINDLOW_LOGS_MAPTRACKSOURCE_H

#include <QList>
#include <QObject>
#include <QPointF>

// What the map item reads of a loaded log, outside QML: the frame its
// positions are measured in, the track of the shown window, the live fixes
// and the position at a chart time. The log analysis model implements it
// (a QObject that lists it in Q_INTERFACES), and QML hands that model to
// MapItem::showTrack, showCursor and showLive.
class MapTrackSource
{
public:
    virtual ~MapTrackSource() = default;

    // Latitude and longitude (degrees) and height (metres) of the origin of
    // the east-north-up frame of both the track and the live fixes.
    virtual void enuRef(double *llh) const = 0;
    // The track of the shown window: east and north in metres, in order.
    virtual QList<QPointF> trackPoints() const = 0;
    // Changes whenever trackPoints() or enuRef() would answer differently,
    // so the map rebuilds a long track only when it changed.
    virtual quint64 trackGeneration() const = 0;
    // The live fixes, east and north in metres, oldest first.
    virtual QList<QPointF> liveTrack() const = 0;
    // East and north of the log at time t; false where it has no position.
    virtual bool positionAt(double t, double *xy) const = 0;
};

#define MapTrackSource_iid "org.brindlow.MapTrackSource"
Q_DECLARE_INTERFACE(MapTrackSource, MapTrackSource_iid)

#endif // BRINDLOW_LOGS_MAPTRACKSOURCE_H
