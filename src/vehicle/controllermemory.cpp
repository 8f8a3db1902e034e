/*
 * Reads and writes the remembered values in QSettings under keys built from the controller id,
 * each group with the UUID of its owner beside it. Getters compare that UUID with this object's
 * before they return a value. The speed limit's value and the mode base have separate UUID
 * entries, so one can be replaced or removed without touching the other. Setters change only the
 * settings object; keep() has to follow to learn whether the values were stored.
 */
#include "controllermemory.h"

#include "vehicle/vehiclerun.h"

#include <QSettings>

namespace {

QString maxErpmUuidKey(int id)
{
    return QStringLiteral("simple/maxErpmBeforeUuid/") + QString::number(id);
}

} // namespace

QString ControllerMemory::maxErpmBeforeKey(int id)
{
    return QStringLiteral("simple/maxErpmBefore/") + QString::number(id);
}

QString ControllerMemory::modeBaseKey(int id, const char *name)
{
    return QStringLiteral("simple/modeBase/%1/%2").arg(id).arg(QLatin1String(name));
}

bool ControllerMemory::keep(QSettings &settings)
{
    // The sync comes first because status() can only tell of a write that was tried.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString ControllerMemory::notKeptText(int id)
{
    return VehicleRun::tr("The settings could not be saved, so %1 was left as it is")
        .arg(VehicleRun::nameOf(id));
}

QString ControllerMemory::notKeptText()
{
    return VehicleRun::tr("The settings could not be saved, so no controller was changed");
}

std::optional<double> ControllerMemory::maxErpmBefore() const
{
    // Asked for each controller on every speed limit: one look per key.
    const QVariant before = mSettings.value(maxErpmBeforeKey(mId));
    if (!before.isValid() || mSettings.value(maxErpmUuidKey(mId)).toString() != mUuid)
        return std::nullopt;
    return before.toDouble();
}

// Value and UUID are written together, so another controller's value is replaced whole and needs
// no claim beforehand.
void ControllerMemory::setMaxErpmBefore(double erpm) const
{
    mSettings.setValue(maxErpmBeforeKey(mId), erpm);
    mSettings.setValue(maxErpmUuidKey(mId), mUuid);
}

void ControllerMemory::removeMaxErpmBefore() const
{
    mSettings.remove(maxErpmBeforeKey(mId));
    mSettings.remove(maxErpmUuidKey(mId));
}

bool ControllerMemory::modeBaseIsMine() const
{
    return mSettings.value(modeBaseKey(mId, "uuid")).toString() == mUuid;
}

void ControllerMemory::claimModeBase() const
{
    // Without this return, setShare() would wipe the limits setModeBase() stored for the same
    // controller, and the other way round.
    if (modeBaseIsMine())
        return;
    // Removing the group's key removes everything below it, the share included.
    mSettings.remove(QStringLiteral("simple/modeBase/%1").arg(mId));
    mSettings.setValue(modeBaseKey(mId, "uuid"), mUuid);
}

std::optional<ControllerMemory::ModeBase> ControllerMemory::modeBase() const
{
    // The group can be this controller's and hold only a share. "erpm" stands for all three
    // limits, as setModeBase() writes them together.
    if (!modeBaseIsMine() || !mSettings.contains(modeBaseKey(mId, "erpm")))
        return std::nullopt;
    return ModeBase{mSettings.value(modeBaseKey(mId, "erpm")).toDouble(),
                    mSettings.value(modeBaseKey(mId, "watt")).toDouble(),
                    mSettings.value(modeBaseKey(mId, "inMax")).toDouble()};
}

void ControllerMemory::setModeBase(const ModeBase &base) const
{
    // Claiming after the writes could remove the values just stored.
    claimModeBase();
    mSettings.setValue(modeBaseKey(mId, "erpm"), base.erpm);
    mSettings.setValue(modeBaseKey(mId, "watt"), base.watt);
    mSettings.setValue(modeBaseKey(mId, "inMax"), base.inMax);
}

std::optional<double> ControllerMemory::share() const
{
    if (!modeBaseIsMine() || !mSettings.contains(modeBaseKey(mId, "share")))
        return std::nullopt;
    return mSettings.value(modeBaseKey(mId, "share")).toDouble();
}

void ControllerMemory::setShare(double share) const
{
    claimModeBase();
    mSettings.setValue(modeBaseKey(mId, "share"), share);
}
