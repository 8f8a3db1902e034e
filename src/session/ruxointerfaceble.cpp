// The session's Bluetooth LE link and the list of boards paired with this
// installation.
#include "ruxointerface.h"

#include "links/blelink.h"
#include "links/bleuart.h"
#include "links/linkmanager.h"

#include <QRegularExpression>

// Creates the link object that the other BLE members dereference without a null check, so it must
// run before any of them. The transport's unintentional disconnects are passed on as the session's
// own signal.
void RuxoInterface::setUpBle()
{
    mBleLink = new BleLink;
    mLinks->add(mBleLink);
    connect(mBleLink->transport(), &BleUart::unintentionalDisconnect, this,
            &RuxoInterface::unintentionalBleDisconnect);
}

BleUart *RuxoInterface::bleDevice() const
{
    return mBleLink->transport();
}

void RuxoInterface::connectBle(const QString &address)
{
    // The link is selected before it is opened, so it is already the chosen one when the
    // connection comes up.
    mLinks->select(mBleLink);
    mBleLink->open(address);
}

QString RuxoInterface::getLastBleAddr() const
{
    return mBleLink->address();
}

QStringList RuxoInterface::getPairedUuids() const
{
    return mPrefs.pairedUuids;
}

bool RuxoInterface::addPairedUuid(const QString &uuid)
{
    const QString normal = SessionSettings::normalisedUuid(uuid);
    // Static, so the pattern is built once. It tests the normalised text, and the anchors refuse
    // 23 or 25 digits.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{24}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!pattern.match(normal).hasMatch()) {
        Q_EMIT messageDialog(QStringLiteral("Add RUXO"),
                             QStringLiteral("The UUID must consist of 24 hexadecimal characters."), false,
                             false);
        return false;
    }
    if (hasPairedUuid(normal)) {
        Q_EMIT messageDialog(QStringLiteral("Add RUXO"),
                             QStringLiteral("This RUXO already is in your paired UUID list."), true, false);
        return false;
    }
    // The normalised form is stored, not the text as typed.
    mPrefs.pairedUuids.append(normal);
    Q_EMIT pairingListUpdated();
    return true;
}

bool RuxoInterface::deletePairedUuid(const QString &uuid)
{
    const QString normal = SessionSettings::normalisedUuid(uuid);
    // Both sides are normalised, so an entry kept in another notation still matches. Only the
    // first match goes, and returning at once avoids indexing on after the removal.
    for (qsizetype i = 0; i < mPrefs.pairedUuids.size(); ++i) {
        if (SessionSettings::normalisedUuid(mPrefs.pairedUuids.at(i)) == normal) {
            mPrefs.pairedUuids.removeAt(i);
            Q_EMIT pairingListUpdated();
            return true;
        }
    }
    return false;
}

void RuxoInterface::clearPairedUuids()
{
    mPrefs.pairedUuids.clear();
    Q_EMIT pairingListUpdated();
}
