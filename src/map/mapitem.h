#ifndef BRINDLOW_MAP_MAPITEM_H
#define BRINDLOW_MAP_MAPITEM_H

#include "map/locpoint.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>

#include <memory>

class MapTrackSource;
class MapWidget;

// The map of the Logs page: a log's track, the position at the chart cursor
// and the live fixes over map tiles and an optional grid. It owns a hidden
// map view and renders it into a picture on the GUI thread, in
// updatePolish(); paint(), which Qt Quick may call on its render thread,
// only draws that picture.
class MapItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(bool tiles READ tiles WRITE setTiles NOTIFY tilesChanged)
    Q_PROPERTY(bool grid READ grid WRITE setGrid NOTIFY gridChanged)
    Q_PROPERTY(bool follow READ follow WRITE setFollow NOTIFY followChanged)
    // What the map shown lacks, in a sentence for the user: its tiles on
    // their way, or not to be had (and why); empty when it lacks nothing
    // (or shows no tiles).
    Q_PROPERTY(QString tileNote READ tileNote NOTIFY tileNoteChanged)

public:
    // Traces of the view and the radius of their dots in pixels.
    enum Trace { TrackTrace = 0, CursorTrace = 1, LiveTrace = 2 };
    static constexpr double kTrackDotRadius = 5.0;
    static constexpr double kCursorDotRadius = 10.0;
    static constexpr double kFitMargin = 0.1;
    // Tracks this long are prepared on a worker: the map keeps its picture
    // meanwhile and draws the track once it is ready.
    static constexpr int kBackgroundTrackPoints = 4096;

    // Registers the type as "MapItem" in "Morvek.ruxo.mapitem" 1.0.
    static void registerQmlType();
    // The tile cache under the application data folder.
    static QString tileCacheDir();

    explicit MapItem(QQuickItem *parent = nullptr);
    ~MapItem() override;

    bool tiles() const;
    void setTiles(bool on);
    bool grid() const;
    void setGrid(bool on);
    bool follow() const { return mFollow; }
    void setFollow(bool on);
    QString tileNote() const { return mTileNote; }

    // The model is the log analysis model, or any QObject implementing
    // MapTrackSource; anything else counts as none.
    Q_INVOKABLE void showTrack(QObject *model);
    Q_INVOKABLE void showCursor(QObject *model, double t);
    Q_INVOKABLE void showLive(QObject *model);
    Q_INVOKABLE QVariantList followed() const;
    Q_INVOKABLE void fitTrack();
    Q_INVOKABLE void pan(double dx, double dy);
    Q_INVOKABLE void zoom(double factor);

    void paint(QPainter *painter) override;

    MapWidget *view() const { return mView.get(); }

Q_SIGNALS:
    void tilesChanged();
    void gridChanged();
    void followChanged();
    void tileNoteChanged();

protected:
    void updatePolish() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;

private:
    // The small traces over the track, to tell whether a refresh changed them.
    struct Overlay
    {
        QList<LocPoint> cursor;
        QList<LocPoint> live;
    };
    Overlay overlay() const;
    void updateIfChanged(bool trackRebuilt, const Overlay &before);
    void markAndUpdate();
    // The note on the tiles of the picture just drawn.
    void noteTiles();
    // Shows or hides a layer of the view and keeps the choice; false when it was so already.
    bool changeLayer(bool on, bool current, void (MapWidget::*show)(bool), const QString &settingsKey);
    // The model as a track source, with the view moved to its frame; null when it is none.
    const MapTrackSource *takeFrameOf(QObject *model);
    void addPoints(const QList<QPointF> &points, double radius);
    void showLiveTrace(const MapTrackSource *source);

    std::unique_ptr<MapWidget> mView;
    QImage mPicture;
    bool mDirty = true;
    bool mFitPending = false;
    bool mFollow = true;
    bool mHasFollowed = false;
    QPointF mFollowed;
    QString mTileNote;
    void buildTrackInBackground(const QList<QPointF> &points);
    void dropTrackBuild();

    // The long track being prepared; null when none is.
    QFutureWatcher<QList<LocPoint>> *mTrackBuild = nullptr;
    // The picture shows what the map held before it was last hidden.
    bool mPictureStale = false;
    // The picture holds a map drawn to be shown (not only its memory, taken
    // while hidden): until then the map shows nothing.
    bool mPictureShown = false;
    // Frames the first picture waited for one with little spent.
    int mFirstPictureWaits = 0;
    static constexpr int kFirstPictureMaxWaits = 10;
    static constexpr qint64 kFirstPictureSpentNs = 2'000'000;
    // A paint was asked for while hidden and left for when the map shows.
    bool mPaintSkipped = false;
    // The track in trace 0, so an unchanged one is not rebuilt.
    QPointer<QObject> mTrackModel;
    quint64 mTrackGeneration = 0;
    // Sub-pixel parts of pans not yet applied, so slow fingers do not lag.
    QPointF mPanRemainder;
};

#endif // BRINDLOW_MAP_MAPITEM_H
