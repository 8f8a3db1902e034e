/*
 * Converts between degrees, Web Mercator tile numbers and metres, with 2^zoom tiles along each
 * side of the map. The conversions are static and share no state; getWidthTop chains two of them
 * for a tile's own row.
 */
#include "osmtile.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres per pixel at zoom 0 on the equator, and pixels per tile.
constexpr double kMetresPerPixelZoom0 = 156543.03392;
constexpr double kTilePixels = 256.0;

double tilesAt(int zoom)
{
    return std::ldexp(1.0, zoom);
}

} // namespace

OsmTile::OsmTile(int zoom, int x, int y)
    : mZoom(zoom)
    , mX(x)
    , mY(y)
{
}

OsmTile::OsmTile(const QPixmap &pixmap, int zoom, int x, int y)
    : mPixmap(pixmap)
    , mZoom(zoom)
    , mX(x)
    , mY(y)
{
}

double OsmTile::getWidthTop() const
{
    return lat2width(tiley2lat(mY, mZoom), mZoom);
}

quint64 OsmTile::key(int zoom, int x, int y)
{
    // A negative column or row, or one of 2^25 and up, would spill into the neighbouring field.
    return (quint64(quint32(zoom)) << 50) | (quint64(quint32(x)) << 25) | quint64(quint32(y));
}

int OsmTile::long2tilex(double lon, int zoom)
{
    // Floor, unlike a plain cast, puts longitudes just west of -180 in column -1; 180 itself gives
    // 2^zoom, one past the last column.
    return int(std::floor((lon + 180.0) / 360.0 * tilesAt(zoom)));
}

int OsmTile::lat2tiley(double lat, int zoom)
{
    const double phi = lat * kPi / 180.0;
    return int(std::floor(tilesAt(zoom) * (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0));
}

double OsmTile::tilex2long(int x, int zoom)
{
    return x / tilesAt(zoom) * 360.0 - 180.0;
}

double OsmTile::tiley2lat(int y, int zoom)
{
    // Row 0 gives m = pi, about 85.05 degrees north.
    const double m = kPi - 2.0 * kPi * y / tilesAt(zoom);
    return std::atan(0.5 * (std::exp(m) - std::exp(-m))) * 180.0 / kPi;
}

double OsmTile::lat2width(double lat, int zoom)
{
    return std::cos(lat * kPi / 180.0) * kMetresPerPixelZoom0 / tilesAt(zoom) * kTilePixels;
}
