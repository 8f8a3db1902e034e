/*
 * Turns vehicle profiles, JSON texts that may refer to shared parts, into controller settings, and
 * keeps the user's own profiles as files. Previewing, rating and applying all start with
 * resolvedProfile(), which parses the profile and its part libraries and replaces the references.
 * applyProfile() then holds the vehicle's busy flag while a VehicleRun writes the settings to one
 * controller after another. Saving works on the parsed profile without resolving it, and
 * profilePathFor() chooses the file so that vehicles with the same slug do not overwrite each
 * other. Failures come back as an error text, an error entry or an empty result, depending on the
 * method.
 */
#include "vehicleprofiles.h"

#include "vehicle/vehicle.h"
#include "vehicle/vehiclelog.h"
#include "vehicle/vehiclerun.h"

#include "config/configutility.h"
#include "packages/archive/packagearchive.h"
#include "packages/formats/ruxopackage.h"
#include "session/preferences.h"
#include "session/ruxointerface.h"
#include "setup/vehicleprofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A profile file this large is none of ours.
constexpr qint64 maxProfileFileSize = 4 * 1024 * 1024;
// How many vehicles may share a slug before saving gives up.
constexpr int maxSameSlug = 1000;

// The trimmed "vehicle" name of a stored profile; empty when the file is
// not a profile.
QString storedVehicleName(const QString &path)
{
    QFile file(path);
    // The size is asked before opening, so an oversized file is not read into memory.
    if (file.size() > maxProfileFileSize || !file.open(QIODevice::ReadOnly))
        return {};
    QString error;
    const QJsonObject parsed = VehicleProfile::parse(QString::fromUtf8(file.readAll()), &error);
    return parsed.value(QStringLiteral("vehicle")).toString().trimmed();
}

// The profile with every part reference replaced; empty with `*error`.
QJsonObject resolvedProfile(const QString &profile, const QStringList &parts, QString *error)
{
    // An empty object is the sign of failure the callers test for. One library that does not parse
    // fails the whole profile, even if the profile refers to nothing in it.
    const QJsonObject parsed = VehicleProfile::parse(profile, error);
    if (parsed.isEmpty())
        return {};
    QList<QJsonObject> libraries;
    for (const QString &text : parts) {
        const QJsonObject library = VehicleProfile::parse(text, error);
        if (library.isEmpty())
            return {};
        libraries.append(library);
    }
    return VehicleProfile::resolve(parsed, libraries, error);
}

int listedControllers(const QJsonObject &profile)
{
    // 0 when the profile has no "controllers" array; callers then go by the number of controllers
    // in the vehicle.
    return int(profile.value(QStringLiteral("controllers")).toArray().size());
}

QVariantList errorPlan(const QString &error)
{
    return {QVariantMap{{QStringLiteral("error"), error}}};
}

} // namespace

VehicleProfiles::VehicleProfiles(RuxoInterface *session, Vehicle *vehicle, QObject *parent)
    : QObject(parent)
    , mSession(session)
    , mVehicle(vehicle)
{
}

QString VehicleProfiles::userProfileDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles");
}

QString VehicleProfiles::slug(const QString &vehicleName)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    // Lower case comes first because the pattern knows only a-z, and the edges last because the
    // replacement creates them: "My E-Bike (2)!" becomes "my-e-bike-2-" and then "my-e-bike-2". A
    // name without any Latin letter or digit ends up empty and takes "vehicle".
    QString s = vehicleName.trimmed().toLower();
    s.replace(others, QStringLiteral("-"));
    s.remove(edges);
    return s.isEmpty() ? QStringLiteral("vehicle") : s;
}

QVariantList VehicleProfiles::profileSettings(const QString &profile, int pack, const QStringList &parts,
                                              int controller, int controllers) const
{
    QString error;
    const QJsonObject resolved = resolvedProfile(profile, parts, &error);
    if (resolved.isEmpty())
        return errorPlan(error);
    const int listed = listedControllers(resolved);
    // The profile's own list outranks the caller's count: two listed controllers share by 2 even
    // if `controllers` is 3. Without a list, a count of 0 is raised to 1.
    const int sharing = listed > 0 ? listed : std::max(controllers, 1);
    const QList<VehicleProfile::Setting> settings =
        VehicleProfile::settings(VehicleProfile::forController(resolved, controller), pack, sharing, &error);
    // No settings at all counts as a failure here, so the plan is never an empty list.
    if (settings.isEmpty())
        return errorPlan(error);
    QVariantList plan;
    for (const VehicleProfile::Setting &s : settings) {
        plan.append(QVariantMap{{QStringLiteral("name"), s.name},
                                {QStringLiteral("value"), s.value},
                                {QStringLiteral("why"), s.why}});
    }
    return plan;
}

bool VehicleProfiles::profileControllersAlike(const QString &profile, const QStringList &parts) const
{
    QString error;
    const QJsonObject resolved = resolvedProfile(profile, parts, &error);
    // False also covers a profile that cannot be resolved; the error text is dropped.
    return !resolved.isEmpty() && VehicleProfile::sameForAll(resolved);
}

QVariantMap VehicleProfiles::profileRatings(const QString &profile, const QStringList &parts,
                                            int controllers) const
{
    QString error;
    const QJsonObject resolved = resolvedProfile(profile, parts, &error);
    // An empty map tells the caller that the profile could not be resolved.
    if (resolved.isEmpty())
        return {};
    const VehicleProfile::Ratings r = VehicleProfile::ratings(resolved, controllers);
    return {{QStringLiteral("powerW"), r.powerW},
            {QStringLiteral("motorA"), r.motorA},
            {QStringLiteral("batteryA"), r.batteryA}};
}

QString VehicleProfiles::applyProfile(const QString &profile, int pack, const QStringList &parts,
                                      const QVariantList &assignment)
{
    QString error;
    // Resolving comes before the link is looked at, so a broken profile is reported even when
    // nothing is connected.
    const QJsonObject resolved = resolvedProfile(profile, parts, &error);
    if (resolved.isEmpty())
        return error;
    // Has to precede the busy guard, which dereferences mVehicle.
    if (!mSession || !mVehicle || !mSession->isPortConnected())
        return VehicleRun::notConnectedText();
    // Held until the method returns, so it covers the nested waits of every write below and
    // refuses other vehicle-wide operations meanwhile.
    const Vehicle::Busy busy(*mVehicle);
    if (busy.refused())
        return Vehicle::busyText();

    VehicleRun run = mVehicle->run();
    const int listed = listedControllers(resolved);
    // Controllers that differ need an assignment, and one given for alike controllers is honoured
    // too. Position i holds the id of the controller that takes entry i: {-1, 12} gives entry 0 to
    // the connected controller and entry 1 to CAN 12.
    if (!VehicleProfile::sameForAll(resolved) || !assignment.isEmpty()) {
        QList<int> ids;
        for (const QVariant &id : assignment)
            ids.append(id.toInt());
        // One controller named twice would take two entries' settings while
        // another got none.
        if (ids.size() != listed || QSet<int>(ids.begin(), ids.end()).size() != ids.size())
            return differentText(listed);

        // Every entry is made and checked before anything is written.
        QList<QList<VehicleProfile::Setting>> perEntry;
        // A separate pass from the writing one, so that a fault in the last entry cannot leave the
        // first controllers already changed.
        for (int i = 0; i < listed; ++i) {
            const QList<VehicleProfile::Setting> settings =
                VehicleProfile::settings(VehicleProfile::forController(resolved, i), pack, listed, &error);
            if (settings.isEmpty())
                return error;
            if (!VehicleProfile::check(mSession->mcConfig(), settings, &error))
                return error;
            perEntry.append(settings);
        }
        for (int j = 0; j < listed; ++j) {
            error = run.writeSettingsTo(ids.at(j), perEntry.at(j));
            if (!error.isEmpty()) {
                // Needed on failure as well: the entries before the failed one have been written
                // and are not rolled back.
                run.rereadMcconf();
                return error;
            }
        }
        run.rereadMcconf();
    } else {
        // The pack's current is shared among every controller of the
        // vehicle, those that did not answer among them.
        const QList<VehicleController> found = run.controllers();
        if (found.isEmpty())
            return VehicleRun::noControllerText();
        // Entry 0 can stand for all, as this branch is reached only when the controllers are
        // alike. The count includes silent controllers: with three found and one not answering, it
        // is still 3.
        const QList<VehicleProfile::Setting> settings = VehicleProfile::settings(
            VehicleProfile::forController(resolved, 0), pack, int(found.size()), &error);
        if (settings.isEmpty())
            return error;
        run.setUnanswered([](const VehicleController &controller) {
            return tr("%1 did not answer: the profile was not written to it")
                .arg(VehicleRun::capitalNameOf(controller.id));
        });
        for (const VehicleController &controller : found) {
            if (!controller.answered)
                continue;
            error = run.writeSettingsTo(controller.id, settings);
            // Leaves the loop instead of returning, so the reread and the report on silent
            // controllers below still take place.
            if (!error.isEmpty())
                break;
        }
        run.rereadMcconf();
        // A controller that did not answer makes the result an error even when all the others were
        // written, and the speed display is then left as it was.
        error = VehicleRun::joined(error, run.unansweredText(found));
        if (!error.isEmpty())
            return error;
    }

    // A motor that freewheels shows its speed from GPS while coasting; a
    // later profile does not turn that off again.
    const QJsonObject speed = resolved.value(QStringLiteral("speed")).toObject();
    // Reached only once every write has succeeded. A profile without a "speed" object reads as an
    // empty source and changes nothing.
    if (speed.value(QStringLiteral("source")).toString() == QLatin1String("gps-freewheel")) {
        mSession->preferences()->setSpeedDashUseGps(true);
        mSession->preferences()->setSpeedDashFreewheel(true);
    }
    return {};
}

QString VehicleProfiles::saveUserProfile(const QString &profile)
{
    QString error;
    const QJsonObject parsed = VehicleProfile::parse(profile, &error);
    if (parsed.isEmpty())
        return error;
    const QString name = parsed.value(QStringLiteral("vehicle")).toString().trimmed();
    if (name.isEmpty())
        return tr("A profile needs a vehicle name");
    const QString path = profilePathFor(name);
    // The order matters: an empty path means no file name was free, and the folder has to exist
    // before the file is written. The message names the folder when there is no path.
    if (path.isEmpty() || !QDir().mkpath(userProfileDir()) ||
        !ConfigUtility::writeFileAtomically(path, QJsonDocument(parsed).toJson(QJsonDocument::Indented)))
        return tr("Could not write %1").arg(path.isEmpty() ? userProfileDir() : path);
    return {};
}

QString VehicleProfiles::userProfilePath(const QString &profile) const
{
    // The result is where saveUserProfile() would put this profile now; the file need not exist
    // yet.
    const QString name =
        VehicleProfile::parse(profile, nullptr).value(QStringLiteral("vehicle")).toString().trimmed();
    if (name.isEmpty())
        return {};
    return profilePathFor(name);
}

QString VehicleProfiles::profilePathFor(const QString &vehicleName)
{
    // Names of other scripts, and names that differ only in punctuation,
    // share a slug: a file is replaced only when it holds the same vehicle,
    // else the profile takes the next free "<slug>-<n>.json".
    const QString stem = userProfileDir() + QLatin1Char('/') + slug(vehicleName);
    // "My Bike" and "my-bike" share the slug "my-bike": the first saved gets my-bike.json, the
    // other my-bike-2.json. `vehicleName` has to be trimmed and not empty, as both callers see to,
    // because it is compared with the trimmed name in the file.
    for (int n = 1; n <= maxSameSlug; ++n) {
        const QString path =
            stem + (n == 1 ? QString() : QLatin1Char('-') + QString::number(n)) + QStringLiteral(".json");
        // A file that is too large, unreadable or not a profile gives an empty name, which matches
        // no vehicle, so it is passed over and not replaced.
        if (!QFileInfo::exists(path) || storedVehicleName(path) == vehicleName)
            return path;
    }
    return {};
}

QVariantList VehicleProfiles::userProfiles() const
{
    QVariantList list;
    const QDir dir(userProfileDir());
    // The order is that of the file names, which can differ from that of the vehicle names shown.
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString path = dir.filePath(file);
        QFile f(path);
        if (f.size() > maxProfileFileSize || !f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        QString error;
        const QJsonObject parsed = VehicleProfile::parse(text, &error);
        if (parsed.isEmpty())
            continue;
        // The text is handed out as it stands in the file, not the parsed form, and the path is
        // what removeUserProfile() accepts.
        list.append(QVariantMap{{QStringLiteral("name"), parsed.value(QStringLiteral("vehicle")).toString()},
                                {QStringLiteral("profile"), text},
                                {QStringLiteral("path"), path}});
    }
    return list;
}

bool VehicleProfiles::removeUserProfile(const QString &path)
{
    // Cleaning resolves ".." before the comparison, so just files directly in the profile folder
    // pass: "profiles/sub/a.json" and "profiles/../a.json" are both refused.
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    if (path.isEmpty() || folder != QDir::cleanPath(QFileInfo(userProfileDir()).absoluteFilePath()))
        return false;
    // False also when the file does not exist or cannot be deleted.
    return QFile::remove(path);
}

QVariantList VehicleProfiles::archiveProfiles() const
{
    // The archive's own listing: already sorted by name, bounded per file.
    QVariantList list;
    const QList<RuxoPackage> packages = PackageArchive::list();
    for (const RuxoPackage &pkg : packages) {
        // Packages without a profile are left out. The entries have the keys of userProfiles()
        // except "path", as they are not files in the user's profile folder.
        if (!pkg.profile.isEmpty())
            list.append(
                QVariantMap{{QStringLiteral("name"), pkg.name}, {QStringLiteral("profile"), pkg.profile}});
    }
    return list;
}
