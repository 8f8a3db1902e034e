#ifndef BRINDLOW_SESSION_GEODESY_H
#define BRINDLOW_SESSION_GEODESY_H

// WGS-84 conversions between latitude, longitude and height (degrees,
// metres) and local east, north and up metres about a reference point.
class Geodesy
{
public:
    static constexpr double semiMajorAxis = 6378137.0;
    static constexpr double eccentricitySq = 0.0066943799901413165;
    static constexpr double oneMinusEccSq = 0.9933056200098587;
    static constexpr double pi = 3.141592653589793;

    static void llhToXyz(double lat, double lon, double height, double *x, double *y, double *z);
    static void llhToEnu(const double *iLlh, const double *llh, double *xyz);
    static void enuToLlh(const double *iLlh, const double *xyz, double *llh);
    // The chord between two points, not the distance along the surface.
    static double distLlhToLlh(double lat1, double lon1, double h1, double lat2, double lon2, double h2);
};

#endif // BRINDLOW_SESSION_GEODESY_H
