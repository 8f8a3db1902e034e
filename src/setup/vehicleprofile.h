#ifndef BRINDLOW_SETUP_VEHICLEPROFILE_H
#define BRINDLOW_SETUP_VEHICLEPROFILE_H

#include <QJsonObject>
#include <QList>
#include <QString>

class ConfigParams;

// Vehicle profiles: JSON documents ("profile": 1) that say what a vehicle is
// built from (battery packs, motor, wheel, its controllers), and parts
// libraries of the same format ("kind": "parts") that a profile names parts
// from. These stateless functions read and combine the documents, turn a
// profile into the motor-configuration settings one controller needs, check
// and put such settings into a parameter set, and judge a GPS speed check.
// Nothing here talks to a controller and nothing is kept between calls.
namespace VehicleProfile {

// One setting to make: the parameter, its value, and why (may be empty).
struct Setting
{
    QString name;
    double value = 0.0;
    QString why;
};

// What the vehicle sustains, summed over its motors.
struct Ratings
{
    double powerW = 0.0;
    double motorA = 0.0;
    double batteryA = 0.0;
};

// The verdict of a GPS speed check of pole pairs and wheel diameter.
struct Calibration
{
    bool confirmed = false;
    int polePairs = 0;
    double diameter = 0.0;
    QString why;
};

// The largest pole-pair count a motor configuration takes (254 poles).
constexpr int maxPolePairs = 127;

// The document, or an empty object with `*error` set.
QJsonObject parse(const QString &text, QString *error);
// The profile with every part reference, at the top level and in each
// controller entry, replaced by the part's section (the profile's own
// figures over it); an empty object with `*error` at the first reference no
// library holds. The first library that has the part wins.
QJsonObject resolve(const QJsonObject &profile, const QList<QJsonObject> &libraries, QString *error);
// The profile as controller `index` of "controllers" sees it; an index
// outside the list gives the top-level sections.
QJsonObject forController(const QJsonObject &profile, int index);
// True when every controller has the motor and wheel of the first.
bool sameForAll(const QJsonObject &profile);

// The settings of one controller (`profile` as forController gives it) with
// pack number `pack`, a pack current shared by `controllers`; an empty list
// with `*error` when nothing fits.
QList<Setting> settings(const QJsonObject &profile, int pack, int controllers, QString *error);
// True when every setting names a parameter of `params` and lies within its
// limits; changes nothing.
bool check(ConfigParams *params, const QList<Setting> &settings, QString *error);
// check(), then every value into `params` (integers rounded half away from
// zero): the whole list or nothing. Only the local set changes.
bool applyTo(ConfigParams *params, const QList<Setting> &settings, QString *error);
Ratings ratings(const QJsonObject &profile, int controllers);
// `ratio`: the median of the controller's speed over the GPS speed;
// `polePairs` and `diameter` (m): what is set now.
Calibration calibrate(double ratio, int polePairs, double diameter);

} // namespace VehicleProfile

#endif // BRINDLOW_SETUP_VEHICLEPROFILE_H
