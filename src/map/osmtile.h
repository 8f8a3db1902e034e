#ifndef BRINDLOW_MAP_OSMTILE_H
#define BRINDLOW_MAP_OSMTILE_H

#include <QMetaType>
#include <QPixmap>

// One slippy-map tile: its picture and its place (zoom, column, row), with
// the conversions between coordinates, tile numbers and tile widths.
class OsmTile
{
public:
    OsmTile(int zoom = 0, int x = 0, int y = 0);
    OsmTile(const QPixmap &pixmap, int zoom, int x, int y);

    QPixmap pixmap() const { return mPixmap; }
    int zoom() const { return mZoom; }
    int x() const { return mX; }
    int y() const { return mY; }
    // The width in metres of this tile along its north edge.
    double getWidthTop() const;

    // The key of a tile in every table of the tile client: 25 bits each for
    // column and row, so every tile up to zoom 25 has its own.
    static quint64 key(int zoom, int x, int y);

    static int long2tilex(double lon, int zoom);
    static int lat2tiley(double lat, int zoom);
    // West edge of column x, north edge of row y, in degrees.
    static double tilex2long(int x, int zoom);
    static double tiley2lat(int y, int zoom);
    // Width in metres of one tile at that latitude.
    static double lat2width(double lat, int zoom);

private:
    QPixmap mPixmap;
    int mZoom;
    int mX;
    int mY;
};

Q_DECLARE_METATYPE(OsmTile)

#endif // BRINDLOW_MAP_OSMTILE_H
