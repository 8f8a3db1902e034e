/*
 * Keeps Bluetooth names, preferred flags and the list of paired UUIDs in the session settings
 * object. Additions and removals bring a UUID to its normal form first, so spelling variants count
 * as one entry, and signal the list's change only when they succeed.
 */
#include "blepairings.h"

#include "session/sessionsettings.h"

#include <QRegularExpression>

BlePairings::BlePairings(SessionSettings &prefs, QObject *parent)
    : QObject(parent)
    , mPrefs(prefs)
{
}

void BlePairings::storeBleName(const QString &address, const QString &name)
{
    mPrefs.bleNames[address] = name;
}

QString BlePairings::getBleName(const QString &address) const
{
    // An address with no stored name yields an empty string, and asking does not create an entry.
    return mPrefs.bleNames.value(address);
}

void BlePairings::storeBlePreferred(const QString &address, bool preferred)
{
    mPrefs.blePreferred[address] = preferred;
}

bool BlePairings::getBlePreferred(const QString &address) const
{
    return mPrefs.blePreferred.value(address);
}

QStringList BlePairings::getPairedUuids() const
{
    return mPrefs.pairedUuids;
}

bool BlePairings::hasPairedUuid(const QString &uuid) const
{
    return mPrefs.isPaired(uuid);
}

bool BlePairings::addPairedUuid(const QString &uuid)
{
    const QString normal = SessionSettings::normalisedUuid(uuid);
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{24}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The check runs on the normal form, which is also what gets stored; 23 or 25 digits are
    // refused.
    if (!pattern.match(normal).hasMatch()) {
        show(QStringLiteral("Add RUXO"),
             QStringLiteral("The UUID must consist of 24 hexadecimal characters."), false);
        return false;
    }
    if (hasPairedUuid(normal)) {
        show(QStringLiteral("Add RUXO"), QStringLiteral("This RUXO already is in your paired UUID list."),
             true);
        return false;
    }
    mPrefs.pairedUuids.append(normal);
    Q_EMIT pairingListUpdated();
    return true;
}

bool BlePairings::deletePairedUuid(const QString &uuid)
{
    const QString normal = SessionSettings::normalisedUuid(uuid);
    for (qsizetype i = 0; i < mPrefs.pairedUuids.size(); ++i) {
        // Stored entries are normalised too, so one held in another spelling is still found.
        if (SessionSettings::normalisedUuid(mPrefs.pairedUuids.at(i)) == normal) {
            mPrefs.pairedUuids.removeAt(i);
            Q_EMIT pairingListUpdated();
            // Returning here ends the loop before the shifted indexes matter; only the first match
            // goes.
            return true;
        }
    }
    return false;
}

void BlePairings::clearPairedUuids()
{
    mPrefs.pairedUuids.clear();
    // Emitted even if the list was already empty.
    Q_EMIT pairingListUpdated();
}

void BlePairings::show(const QString &title, const QString &text, bool good) const
{
    // Without a sink the message is dropped, leaving callers just the false result.
    if (mMessageSink)
        mMessageSink(title, text, good);
}
