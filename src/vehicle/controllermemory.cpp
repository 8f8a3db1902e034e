#include "controllermemory.h"

#include <QSettings>

namespace {

QString maxErpmUuidKey(int id)
{
    return QStringLiteral("simple/maxErpmBeforeUuid/%1").arg(id);
}

} // namespace

QString ControllerMemory::maxErpmBeforeKey(int id)
{
    return QStringLiteral("simple/maxErpmBefore/%1").arg(id);
}

QString ControllerMemory::modeBaseKey(int id, const char *name)
{
    return QStringLiteral("simple/modeBase/%1/%2").arg(id).arg(QLatin1String(name));
}

std::optional<double> ControllerMemory::maxErpmBefore() const
{
    QSettings settings;
    const QString key = maxErpmBeforeKey(mId);
    if (!settings.contains(key) || settings.value(maxErpmUuidKey(mId)).toString() != mUuid)
        return std::nullopt;
    return settings.value(key).toDouble();
}

void ControllerMemory::setMaxErpmBefore(double erpm) const
{
    QSettings settings;
    settings.setValue(maxErpmBeforeKey(mId), erpm);
    settings.setValue(maxErpmUuidKey(mId), mUuid);
}

void ControllerMemory::removeMaxErpmBefore() const
{
    QSettings settings;
    settings.remove(maxErpmBeforeKey(mId));
    settings.remove(maxErpmUuidKey(mId));
}

bool ControllerMemory::modeBaseIsMine() const
{
    return QSettings().value(modeBaseKey(mId, "uuid")).toString() == mUuid;
}

void ControllerMemory::claimModeBase() const
{
    if (modeBaseIsMine())
        return;
    QSettings settings;
    settings.remove(QStringLiteral("simple/modeBase/%1").arg(mId));
    settings.setValue(modeBaseKey(mId, "uuid"), mUuid);
}

std::optional<ControllerMemory::ModeBase> ControllerMemory::modeBase() const
{
    QSettings settings;
    if (!modeBaseIsMine() || !settings.contains(modeBaseKey(mId, "erpm")))
        return std::nullopt;
    return ModeBase{settings.value(modeBaseKey(mId, "erpm")).toDouble(),
                    settings.value(modeBaseKey(mId, "watt")).toDouble(),
                    settings.value(modeBaseKey(mId, "inMax")).toDouble()};
}

void ControllerMemory::setModeBase(const ModeBase &base) const
{
    claimModeBase();
    QSettings settings;
    settings.setValue(modeBaseKey(mId, "erpm"), base.erpm);
    settings.setValue(modeBaseKey(mId, "watt"), base.watt);
    settings.setValue(modeBaseKey(mId, "inMax"), base.inMax);
}

std::optional<double> ControllerMemory::share() const
{
    QSettings settings;
    if (!modeBaseIsMine() || !settings.contains(modeBaseKey(mId, "share")))
        return std::nullopt;
    return settings.value(modeBaseKey(mId, "share")).toDouble();
}

void ControllerMemory::setShare(double share) const
{
    claimModeBase();
    QSettings().setValue(modeBaseKey(mId, "share"), share);
}
