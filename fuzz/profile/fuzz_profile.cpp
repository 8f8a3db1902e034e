// Reads arbitrary text as a vehicle profile and a parts library (profiles
// come from packages), resolves one with the other and works out every
// controller's settings and the GPS check. Under ASan and UBSan. A profile
// that resolves must resolve to itself again, and no pole-pair proposal may
// lie outside what a controller takes.
#include "../quietapplication.h"

#include "setup/vehicleprofile.h"

#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first 0 byte splits the profile from the library.
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QString profileText = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QString libraryText = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));

    QString error;
    const QJsonObject profile = VehicleProfile::parse(profileText, &error);
    if (!profile.isEmpty() && !error.isEmpty())
        abort(); // a document comes with no error
    QList<QJsonObject> libraries;
    const QJsonObject library = VehicleProfile::parse(libraryText, &error);
    if (!library.isEmpty())
        libraries << library;

    const QJsonObject resolved = VehicleProfile::resolve(profile, libraries, &error);
    if (!resolved.isEmpty() && VehicleProfile::resolve(resolved, libraries, &error) != resolved)
        abort(); // resolving twice changes nothing more
    const int controllers = int(resolved.value(QLatin1String("controllers")).toArray().size());
    VehicleProfile::sameForAll(resolved);
    VehicleProfile::ratings(resolved, controllers);
    for (int index = -1; index < std::min(controllers, 8); ++index) {
        const QJsonObject seen = VehicleProfile::forController(resolved, index);
        for (int pack = 0; pack < 3; ++pack) {
            const QList<VehicleProfile::Setting> settings =
                VehicleProfile::settings(seen, pack, controllers, &error);
            for (const VehicleProfile::Setting &s : settings) {
                if (s.name.isEmpty())
                    abort();
            }
        }
    }
    // The GPS check with figures from the text.
    const QJsonObject wheel = resolved.value(QLatin1String("wheel")).toObject();
    const QJsonObject motor = resolved.value(QLatin1String("motor")).toObject();
    const VehicleProfile::Calibration c = VehicleProfile::calibrate(
        motor.value(QLatin1String("gearRatio")).toDouble(), motor.value(QLatin1String("polePairs")).toInt(),
        wheel.value(QLatin1String("diameterM")).toDouble());
    const int set = motor.value(QLatin1String("polePairs")).toInt();
    if (c.polePairs != set && (c.polePairs < 1 || c.polePairs > VehicleProfile::maxPolePairs))
        abort(); // no proposal the controller cannot take
    return 0;
}
