#ifndef BRINDLOW_LOGS_RIDESTATS_H
#define BRINDLOW_LOGS_RIDESTATS_H

#include <QList>

// Best standing-start times of a ride given as times (s) and speeds (km/h,
// sign ignored): the shortest sprint from rest to a speed or over a distance.
// -1 when the ride holds no such sprint.
namespace RideStats {

constexpr double standstillKmh = 1.0;
constexpr double maxGapSeconds = 2.0;
constexpr double maxDipKmh = 2.0;
constexpr double noResult = -1.0;

double bestTimeToSpeed(const QList<double> &times, const QList<double> &speeds, double speedKmh);
double bestTimeToDistance(const QList<double> &times, const QList<double> &speeds, double metres);

} // namespace RideStats

#endif // BRINDLOW_LOGS_RIDESTATS_H
