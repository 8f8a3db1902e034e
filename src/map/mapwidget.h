#ifndef BRINDLOW_MAP_MAPWIDGET_H
#define BRINDLOW_MAP_MAPWIDGET_H

#include "map/locpoint.h"
#include "map/osmtile.h"

#include <QList>
#include <QTransform>
#include <QWidget>

class OsmClient;

// A local map: tiles laid out around a geographic reference point, a metric
// grid, and numbered traces of points given in the east-north-up frame of
// that point. It draws in millimetres with a scale in pixels per millimetre;
// the offsets place the frame's origin relative to the widget's centre.
// The map item keeps one hidden and renders it into a picture.
class MapWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kDefaultScale = 0.1;
    static constexpr double kMinScale = 0.000001;
    static constexpr double kMaxScale = 20.0;
    static constexpr double kDefaultRefLat = 57.78100308;
    static constexpr double kDefaultRefLon = 12.76925422;
    static constexpr double kDefaultRefHeight = 253.76;
    static constexpr int kTileZoomLimit = 19;

    explicit MapWidget(QWidget *parent = nullptr);

    OsmClient *osmClient() const { return mOsm; }

    void setEnuRef(double lat, double lon, double height);
    void getEnuRef(double *llh) const;
    void setDrawOpenStreetmap(bool draw);
    bool getDrawOpenStreetmap() const { return mDrawTiles; }
    void setDrawGrid(bool draw);
    bool getDrawGrid() const { return mDrawGrid; }
    void setDrawInfoText(bool draw);
    void setDrawOsmStats(bool draw);

    void setInfoTraceNow(int traceNow);
    int getInfoTraceNow() const { return mInfoTraceNow; }
    void addInfoPoint(LocPoint &info, bool updateMap = true);
    // Appends to the current trace in one step: a long track at once.
    void addInfoPoints(QList<LocPoint> points);
    // Replaces a trace, whichever is current.
    void setInfoTrace(int trace, QList<LocPoint> points);
    void clearInfoTrace();
    void clearAllInfoTraces();
    QList<LocPoint> getInfoTrace(int trace) const { return mInfoTraces.value(trace); }

    // The view (changed by the interaction below and limited by each paint).
    double getScaleFactor() const { return mScale; }
    void setScaleFactor(double scale);
    double getXOffset() const { return mXOffset; }
    double getYOffset() const { return mYOffset; }
    void moveView(double x, double y);
    void zoomInOnInfoTrace(int trace, double margin, double width = 0, double height = 0);
    // Tile zoom level of the last paint.
    int getOsmZoomLevel() const { return mTileZoom; }
    // The tiles the last paint drew within the view: how many of them stood
    // in by a status tile, and how many of those had failed.
    struct TileCounts
    {
        int missing = 0;
        int failed = 0;
    };
    TileCounts lastTileCounts() const { return mTileCounts; }
    // The points the last paint drew as dots.
    QList<LocPoint> getVisiblePoints() const { return mVisiblePoints; }

    void paint(QPainter &painter, int width, int height, bool highQuality = false);

    // Grid step in millimetres at a scale: a power of ten or half of one.
    static double gridStep(double scale);
    static QString gridResolutionText(double stepMm);
    // Tile zoom level for a reference latitude and a scale.
    static int tileZoomFor(double latitude, double scale);

public Q_SLOTS:
    void tileReady(OsmTile tile);
    void errorGetTile(QString reason);

Q_SIGNALS:
    void infoTraceChanged(int traceNow);
    void offsetChanged(double newXOffset, double newYOffset);
    void infoPointClicked(LocPoint info);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The view rectangle in ENU metres.
    struct ViewRect
    {
        double left, right, bottom, top;
    };

    void limitView();
    ViewRect viewRect(int width, int height) const;
    void drawTiles(QPainter &painter, const QTransform &drawTrans, const ViewRect &view, bool highQuality);
    void drawGrid(QPainter &painter, const QTransform &drawTrans, double step, int width, int height);
    int drawInfoLines(QPainter &painter, const QList<LocPoint> &trace, const QTransform &drawTrans,
                      const QRectF &viewMm);
    enum class DotGroup { Green, Other, Red };
    int drawInfoPoints(QPainter &painter, const QList<LocPoint> &trace, bool current, DotGroup group,
                       const QTransform &drawTrans, const QRectF &viewMm, double minDistance);
    void drawTexts(QPainter &painter, double step, int segments, int points, int width);
    void drawCredit(QPainter &painter, int width, int height);
    void updateClosestInfoPoint();
    bool dragging() const { return mMouseLastX < kNoDrag; }

    static constexpr int kNoDrag = 100000;
    static constexpr int kNoPointer = 1000000;

    double mScale = kDefaultScale;
    double mXOffset = 0;
    double mYOffset = 0;
    double mRotation = 0;
    double mRefLat = kDefaultRefLat;
    double mRefLon = kDefaultRefLon;
    double mRefHeight = kDefaultRefHeight;
    bool mDrawTiles = true;
    int mTileZoom = 15;
    TileCounts mTileCounts;
    bool mDrawGrid = true;
    bool mDrawInfoText = true;
    bool mDrawOsmStats = false;
    bool mAntialiasDrawings = false;
    bool mSmoothTiles = true;
    double mInfoTextThreshold = 0.5;
    QList<QList<LocPoint>> mInfoTraces{QList<LocPoint>()};
    int mInfoTraceNow = 0;
    QList<LocPoint> mVisiblePoints;
    LocPoint mClosestInfo;
    int mMouseLastX = kNoPointer;
    int mMouseLastY = kNoPointer;
    OsmClient *mOsm;
};

#endif // BRINDLOW_MAP_MAPWIDGET_H
