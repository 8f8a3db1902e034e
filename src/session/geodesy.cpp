/*
 * Converts by way of earth-centred x, y, z in metres, which llhToXyz computes for the other
 * methods. East, north and up are the difference of two such points, turned into the axes at the
 * reference point; the way back turns them again and then finds latitude and height by iteration.
 */
#include "geodesy.h"

#include <cmath>

namespace {

double rad(double deg)
{
    return deg * Geodesy::pi / 180.0;
}

double deg(double rad)
{
    return rad * 180.0 / Geodesy::pi;
}

} // namespace

void Geodesy::llhToXyz(double lat, double lon, double height, double *x, double *y, double *z)
{
    const double phi = rad(lat);
    const double lambda = rad(lon);
    const double sinPhi = std::sin(phi);
    // Distance along the ellipsoid's normal from the surface to the polar axis: 6378137 m at the
    // equator, about 6399594 m at a pole.
    const double n = semiMajorAxis / std::sqrt(1.0 - eccentricitySq * sinPhi * sinPhi);
    *x = (n + height) * std::cos(phi) * std::cos(lambda);
    *y = (n + height) * std::cos(phi) * std::sin(lambda);
    *z = (n * oneMinusEccSq + height) * sinPhi;
}

void Geodesy::llhToEnu(const double *iLlh, const double *llh, double *xyz)
{
    double x0, y0, z0, x, y, z;
    llhToXyz(iLlh[0], iLlh[1], iLlh[2], &x0, &y0, &z0);
    llhToXyz(llh[0], llh[1], llh[2], &x, &y, &z);
    const double dx = x - x0;
    const double dy = y - y0;
    const double dz = z - z0;

    const double sp = std::sin(rad(iLlh[0]));
    const double cp = std::cos(rad(iLlh[0]));
    const double sl = std::sin(rad(iLlh[1]));
    const double cl = std::cos(rad(iLlh[1]));

    // Projects the difference on the reference point's east, north and up axes. At latitude 0,
    // longitude 0 they are dy, dz and dx.
    xyz[0] = -sl * dx + cl * dy;
    xyz[1] = -sp * cl * dx - sp * sl * dy + cp * dz;
    xyz[2] = cp * cl * dx + cp * sl * dy + sp * dz;
}

void Geodesy::enuToLlh(const double *iLlh, const double *xyz, double *llh)
{
    double x0, y0, z0;
    llhToXyz(iLlh[0], iLlh[1], iLlh[2], &x0, &y0, &z0);

    const double sp = std::sin(rad(iLlh[0]));
    const double cp = std::cos(rad(iLlh[0]));
    const double sl = std::sin(rad(iLlh[1]));
    const double cl = std::cos(rad(iLlh[1]));
    const double e = xyz[0];
    const double n = xyz[1];
    const double u = xyz[2];

    // The transpose of the rotation in llhToEnu, which is its inverse; a change of sign or order
    // there must be made here too.
    const double x = x0 - sl * e - sp * cl * n + cp * cl * u;
    const double y = y0 + cl * e - sp * sl * n + cp * sl * u;
    const double z = z0 + cp * n + sp * u;

    const double p2 = x * x + y * y;
    double zp = z;
    double nc = semiMajorAxis;
    // Within 0.1 mm of the equatorial plane the starting values are good enough, and skipping the
    // loop avoids 0/0 at the earth's centre.
    if (std::fabs(z) >= 1e-4) {
        for (;;) {
            // zp is the height of the point above where its normal meets the polar axis, so s is
            // the sine of the latitude. Each round corrects zp with the radius for that latitude,
            // until it moves by less than 0.1 mm.
            const double s = zp / std::sqrt(zp * zp + p2);
            nc = semiMajorAxis / std::sqrt(1.0 - eccentricitySq * s * s);
            const double zpp = z + nc * eccentricitySq * s;
            const bool done = std::fabs(zpp - zp) < 1e-4;
            zp = zpp;
            if (done)
                break;
        }
    }

    if (p2 > 1e-12) {
        llh[0] = deg(std::atan(zp / std::sqrt(p2)));
        llh[1] = deg(std::atan2(y, x));
    } else {
        // On the polar axis the longitude is undefined.
        llh[0] = z > 0 ? 90.0 : -90.0;
        llh[1] = 0.0;
    }
    // The root is the length along the normal from the polar axis to the point; taking off the
    // part up to the surface leaves the height.
    llh[2] = std::sqrt(zp * zp + p2) - nc;
}

double Geodesy::distLlhToLlh(double lat1, double lon1, double h1, double lat2, double lon2, double h2)
{
    double x1, y1, z1, x2, y2, z2;
    llhToXyz(lat1, lon1, h1, &x1, &y1, &z1);
    llhToXyz(lat2, lon2, h2, &x2, &y2, &z2);
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
