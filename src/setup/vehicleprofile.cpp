// Reading and combining vehicle profiles and parts libraries.
#include "vehicleprofile.h"
#include "vehicleprofiletext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace VehicleProfile {

using Text::setError;
using Text::tr;

namespace {

// Every key of `over` copied onto `base`: one level deep, arrays whole.
QJsonObject overlaid(QJsonObject base, const QJsonObject &over)
{
    // A key in both takes the value from `over`, and a nested object replaces the whole one in
    // `base`. The caller's own object stays as it was, since `base` is a copy.
    for (auto it = over.constBegin(); it != over.constEnd(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// The section of `kind` of the first part with that kind and id.
QJsonObject findPart(const QList<QJsonObject> &libraries, const QString &kind, const QString &id)
{
    for (const QJsonObject &library : libraries) {
        const QJsonArray parts = library.value(QLatin1String("parts")).toArray();
        for (const QJsonValue &entry : parts) {
            const QJsonObject part = entry.toObject();
            if (part.value(QLatin1String("kind")).toString() == kind &&
                part.value(QLatin1String("id")).toString() == id)
                return part.value(kind).toObject(); // the first match ends the search
        }
    }
    // No match and a match without a section of its kind both give an empty object, which
    // resolveParts() treats as a missing part.
    return {};
}

// Replaces the part references of one object (the top level or a
// controller entry) by the parts' sections, in ascending key order.
bool resolveParts(QJsonObject &object, const QList<QJsonObject> &libraries, QString *error)
{
    const QJsonObject references = object.value(QLatin1String("parts")).toObject();
    // The loop runs over its own copy of the references, so inserting into `object` does not
    // disturb it. An object without "parts" has nothing to replace and succeeds.
    for (auto it = references.constBegin(); it != references.constEnd(); ++it) { // keys sorted
        const QString kind = it.key();
        const QString id = it.value().toString();
        const QJsonObject section = findPart(libraries, kind, id);
        if (section.isEmpty()) {
            setError(error, tr("The profile's %1 \"%2\" is in none of the parts packages").arg(kind, id));
            // Kinds handled earlier are already replaced in `object` at this point, so a caller
            // must drop it on false, as resolve() does.
            return false;
        }
        // The part is the base and the object's own keys win: a part with {a: 1, b: 2} and an own
        // section {b: 3} give {a: 1, b: 3}. The "parts" key stays, because forController() reads
        // it later.
        object.insert(kind, overlaid(section, object.value(kind).toObject()));
    }
    return true;
}

} // namespace

QJsonObject parse(const QString &text, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        setError(error, tr("The profile is not a JSON object: ") + parseError.errorString());
        return {};
    }
    const QJsonObject object = document.object();
    const QJsonValue format = object.value(QLatin1String("profile"));
    // A missing format or one written as a string counts as 0 and is refused below.
    const double number = format.isDouble() ? format.toDouble() : 0.0;
    if (number != 1.0) {
        setError(error, tr("The profile's format is not one this version knows"));
        return {};
    }
    return object;
}

// Works on copies and is all or nothing: one unknown part, at the top level or in a controller
// entry, gives an empty object.
QJsonObject resolve(const QJsonObject &profile, const QList<QJsonObject> &libraries, QString *error)
{
    QJsonObject copy = profile;
    if (!resolveParts(copy, libraries, error))
        return {};
    QJsonArray controllers;
    for (const QJsonValue &entry : profile.value(QLatin1String("controllers")).toArray()) {
        QJsonObject controller = entry.toObject();
        if (!resolveParts(controller, libraries, error))
            return {};
        // Each entry keeps its position, so the indexes given to forController() still fit.
        controllers.append(controller);
    }
    if (!controllers.isEmpty())
        copy.insert(QLatin1String("controllers"), controllers);
    return copy;
}

// Expects a resolved profile: an entry that only names a motor part has no "motor" section before
// resolve(), and the top level's motor would stand. An index out of range returns the profile
// unchanged, which also covers one without controllers.
QJsonObject forController(const QJsonObject &profile, int index)
{
    QJsonObject copy = profile;
    const QJsonArray controllers = profile.value(QLatin1String("controllers")).toArray();
    if (index < 0 || index >= controllers.size())
        return copy;
    const QJsonObject entry = controllers.at(index).toObject();
    const QJsonObject entryParts = entry.value(QLatin1String("parts")).toObject();
    for (const QLatin1String kind : {QLatin1String("motor"), QLatin1String("wheel")}) {
        if (!entry.contains(kind))
            continue;
        // A resolved entry that names its own part already holds all of it.
        const QJsonObject base = entryParts.contains(kind) ? QJsonObject() : profile.value(kind).toObject();
        // With a top-level motor {a: 1, b: 2}, an entry's {b: 3} gives {a: 1, b: 3}. If the entry
        // names its own motor part the base is empty, or keys that part lacks would come from
        // another motor.
        copy.insert(kind, overlaid(base, entry.value(kind).toObject()));
    }
    return copy;
}

// Compares the sections after the overlay, so an entry that merely repeats the shared values
// counts as the same. Differences in an entry's other keys are ignored.
bool sameForAll(const QJsonObject &profile)
{
    const int count = int(profile.value(QLatin1String("controllers")).toArray().size());
    if (count < 2)
        return true;
    const QJsonObject first = forController(profile, 0);
    for (int i = 1; i < count; ++i) {
        const QJsonObject other = forController(profile, i);
        if (other.value(QLatin1String("motor")) != first.value(QLatin1String("motor")) ||
            other.value(QLatin1String("wheel")) != first.value(QLatin1String("wheel")))
            return false;
    }
    return true;
}

} // namespace VehicleProfile
