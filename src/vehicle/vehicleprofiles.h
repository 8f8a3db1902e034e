#ifndef BRINDLOW_VEHICLE_VEHICLEPROFILES_H
#define BRINDLOW_VEHICLE_VEHICLEPROFILES_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class RuxoInterface;
class Vehicle;

// Vehicle profiles for the set-up page: what a profile would write (the
// plan), writing it to every controller of the vehicle, its ratings, the
// rider's own profiles kept as files, and the profiles that came with the
// package archive. Profiles and parts libraries come in as JSON texts, so
// pages never hold parsed objects of ours. QML reaches it as the singleton
// `VehicleProfiles`; the writes take the vehicle's one-at-a-time flag.
class VehicleProfiles : public QObject
{
    Q_OBJECT

public:
    VehicleProfiles(RuxoInterface *session, Vehicle *vehicle, QObject *parent = nullptr);

    // The plan: {"name", "value", "why"} per setting, or [{"error": text}].
    // `controllers`: how many share the pack current when the profile lists
    // none (the page passes the number found).
    Q_INVOKABLE QVariantList profileSettings(const QString &profile, int pack, const QStringList &parts = {},
                                             int controller = -1, int controllers = 1) const;
    // Empty on success, else the error.
    Q_INVOKABLE QString applyProfile(const QString &profile, int pack, const QStringList &parts = {},
                                     const QVariantList &assignment = {});
    Q_INVOKABLE bool profileControllersAlike(const QString &profile, const QStringList &parts = {}) const;
    // {"powerW", "motorA", "batteryA"}; empty when the profile does not resolve.
    Q_INVOKABLE QVariantMap profileRatings(const QString &profile, const QStringList &parts = {},
                                           int controllers = 1) const;

    // Empty when saved, else why not.
    Q_INVOKABLE QString saveUserProfile(const QString &profile);
    // Where saveUserProfile keeps the profile; empty when it names no vehicle.
    Q_INVOKABLE QString userProfilePath(const QString &profile) const;
    // {"name", "profile", "path"} per saved profile, sorted by file name.
    Q_INVOKABLE QVariantList userProfiles() const;
    Q_INVOKABLE bool removeUserProfile(const QString &path);

    // The packages of the registered package archive that carry a profile
    // text: {"name", "profile"} each, sorted by name.
    Q_INVOKABLE QVariantList archiveProfiles() const;

    static QString userProfileDir();
    // The file name stem of a vehicle name: "My Cargo Bike 2" -> "my-cargo-bike-2".
    static QString slug(const QString &vehicleName);
    // Where the profile of a vehicle (its trimmed name) is saved: the file
    // that already holds this vehicle, else the first free one of
    // "<slug>.json", "<slug>-2.json", ... Empty when none is free.
    static QString profilePathFor(const QString &vehicleName);
    static QString differentText(int listed)
    {
        return tr("Say which controller is which: the profile lists %1").arg(listed);
    }

private:
    QPointer<RuxoInterface> mSession;
    QPointer<Vehicle> mVehicle;
};

#endif // BRINDLOW_VEHICLE_VEHICLEPROFILES_H
