/*
 * Keeps the paired boards in a list in memory and writes the whole list to a JSON file after each
 * accepted change. Loading and adding put records through the same validity test, so the list
 * holds just boards whose certificate parses and whose secret has the full length. Lookup,
 * replacement and removal go by certificate fingerprint, while names are merely kept distinct when
 * a record is added. load() has to run before the first change, because save() rewrites the file
 * from the list and would drop records that had not been read in.
 */
#include "hubpairings.h"

#include "hub/hubfiles.h"
#include "hub/hubidentity.h"
#include "hub/hublog.h"
#include "hub/hubpairing.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Worked out from the PEM text at each call and not cached, so it follows any change to cert.
QByteArray HubPairedDevice::fingerprint() const
{
    return HubPairing::certFingerprint(cert);
}

// Checks only what identifies and authenticates the board. The name, relay host and relay port are
// not looked at.
bool HubPairedDevice::isValid() const
{
    return secret.size() == HubPairing::secretLength && !fingerprint().isEmpty();
}

QString HubPairings::filePath()
{
    return HubIdentity::directory() + QStringLiteral("/pairings.json");
}

// The list is emptied first, so after a false return it is empty rather than holding the earlier
// records.
bool HubPairings::load()
{
    mDevices.clear();
    const QString path = filePath();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcHub) << "hub pairings: could not read" << path;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        const QString reason =
            error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an array");
        qCWarning(lcHub).noquote() << "hub pairings:" << path
                                   << "is not readable JSON (" + reason + "), leaving it alone";
        return false;
    }

    for (const QJsonValue &element : document.array()) {
        // An element that is not an object turns into an empty one here, fails isValid() below and
        // is skipped without stopping the rest.
        const QJsonObject object = element.toObject();
        HubPairedDevice device;
        device.name = object.value(QLatin1String("name")).toString();
        device.cert = object.value(QLatin1String("cert")).toString().toLatin1();
        device.secret = QByteArray::fromHex(object.value(QLatin1String("secret")).toString().toLatin1());
        device.relayHost = object.value(QLatin1String("relay_host")).toString();
        const QJsonValue port = object.value(QLatin1String("relay_port"));
        const double portNumber = port.toDouble(-1);
        // Only a whole JSON number is taken: 443 gives 443, while 443.5, the string "443" or a
        // missing key gives the default port.
        device.relayPort = port.isDouble() && portNumber == double(qint64(portNumber))
                               ? int(portNumber)
                               : HubPairedDevice::defaultRelayPort;
        device.isFriend = object.value(QLatin1String("friend")).toBool(false);
        // Brings the text to the in-memory ending whatever the file held. The NUL is taken off
        // first so that a newline in front of it is seen and not doubled. An empty certificate
        // stays empty, which makes the record invalid.
        if (!device.cert.isEmpty()) {
            if (device.cert.endsWith('\0'))
                device.cert.chop(1);
            if (!device.cert.endsWith('\n'))
                device.cert.append('\n');
            device.cert.append('\0');
        }
        if (device.isValid()) {
            mDevices.append(device);
        } else {
            // Logs the length of the secret, not its bytes.
            qCWarning(lcHub).noquote() << "hub pairings: skipping the record for " + device.name +
                                              ": certificate " +
                                              (device.fingerprint().isEmpty() ? "does not parse" : "parses") +
                                              ", secret is " + QString::number(device.secret.size()) +
                                              " bytes of " + QString::number(HubPairing::secretLength);
        }
    }
    return true;
}

bool HubPairings::save() const
{
    const QString folder = HubIdentity::directory();
    if (!HubFiles::makeOwnerOnlyFolder(folder)) {
        qCWarning(lcHub) << "hub pairings: could not create" << folder;
        return false;
    }
    QJsonArray array;
    for (const HubPairedDevice &device : mDevices) {
        // The terminating NUL belongs to the in-memory form and is left out of the JSON text;
        // load() puts it back.
        QByteArray cert = device.cert;
        if (cert.endsWith('\0'))
            cert.chop(1);
        QJsonObject object{
            {QLatin1String("name"), device.name},
            {QLatin1String("cert"), QString::fromLatin1(cert)},
            {QLatin1String("secret"), QString::fromLatin1(device.secret.toHex())},
            {QLatin1String("relay_host"), device.relayHost},
            {QLatin1String("relay_port"), device.relayPort},
        };
        // Written only when true, since load() reads a missing key as false.
        if (device.isFriend)
            object.insert(QLatin1String("friend"), true);
        array.append(object);
    }
    const QString path = filePath();
    if (!HubFiles::writeSecret(path, QJsonDocument(array).toJson(QJsonDocument::Indented))) {
        qCWarning(lcHub) << "hub pairings: could not write" << path;
        return false;
    }
    return true;
}

// Compares names exactly, including case. With "Desk" and "Desk (2)" in the list, "Desk" becomes
// "Desk (3)". The list is finite, so the search ends.
QString HubPairings::freeName(const QString &name) const
{
    const auto taken = [this](const QString &candidate) {
        return std::any_of(mDevices.cbegin(), mDevices.cend(),
                           [&](const HubPairedDevice &d) { return d.name == candidate; });
    };
    if (!taken(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

bool HubPairings::addOrReplace(const HubPairedDevice &device)
{
    if (!device.isValid())
        return false;
    const QByteArray fingerprint = device.fingerprint();
    auto same = std::find_if(mDevices.begin(), mDevices.end(),
                             [&](const HubPairedDevice &d) { return d.fingerprint() == fingerprint; });
    if (same != mDevices.end()) {
        // The same board: keep its place, but its new name must not clash
        // with another record's.
        const QString oldName = same->name;
        // Takes this record's own name out of the search. If it was "Desk (2)", another board is
        // "Desk" and the new name is "Desk", freeName() can then hand back "Desk (2)" instead of
        // moving on to "Desk (3)".
        same->name.clear();
        HubPairedDevice updated = device;
        updated.name = device.name == oldName ? oldName : freeName(device.name);
        *same = updated;
    } else {
        HubPairedDevice added = device;
        added.name = freeName(device.name);
        mDevices.append(added);
    }
    // The list has already changed here, so a false from save() means that the file was not
    // written, not that the record was turned down.
    return save();
}

// An unknown fingerprint gives false without touching the file.
bool HubPairings::remove(const QByteArray &fingerprint)
{
    const auto it = std::find_if(mDevices.begin(), mDevices.end(),
                                 [&](const HubPairedDevice &d) { return d.fingerprint() == fingerprint; });
    if (it == mDevices.end())
        return false;
    mDevices.erase(it);
    return save();
}

// An empty fingerprint matches nothing, because the records in the list all have one that parses.
HubPairedDevice HubPairings::find(const QByteArray &fingerprint) const
{
    for (const HubPairedDevice &device : mDevices) {
        if (device.fingerprint() == fingerprint)
            return device;
    }
    return {};
}
