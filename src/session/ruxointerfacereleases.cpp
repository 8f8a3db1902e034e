// The session's members for the release site: URLs on the user's channel
// and the resource packs the firmware page and the parameter lookup read.
#include "ruxointerface.h"

#include "session/parametersetloader.h"
#include "session/releaseserver.h"

#include <QFile>
#include <QResource>

namespace {

const QString configPack = QStringLiteral("res_config.rcc");

} // namespace

// Creates the server object on first use, with the session as its parent. Every member here goes
// through this accessor, so the progress and status signals are connected before the first
// download starts.
ReleaseServer *RuxoInterface::releases()
{
    if (!mReleases) {
        mReleases = new ReleaseServer(this);
        connect(mReleases, &ReleaseServer::progress, this, &RuxoInterface::fwArchiveDlProgress);
        connect(mReleases, &ReleaseServer::statusMessage, this, &RuxoInterface::statusMessage);
    }
    return mReleases;
}

QString RuxoInterface::releasesUrl(const QString &path)
{
    return releases()->releasesUrl(path);
}

QString RuxoInterface::releasesDownloadUrl(const QString &path)
{
    return releases()->releasesDownloadUrl(path);
}

bool RuxoInterface::downloadFwArchive()
{
    const QString name = QStringLiteral("res_fw.rcc");
    // Any result but CouldNotOpen counts as success, a looser test than the one in
    // downloadConfigs(), which accepts only Downloaded.
    return releases()->downloadPack(QStringLiteral("archive/") + name, name, tr("Downloading ") + name) !=
           ReleaseServer::Pack::CouldNotOpen;
}

bool RuxoInterface::downloadFwLatest()
{
    bool opened = false;
    // The second pack is fetched also when the first failed.
    for (const QString &name : {ReleaseServer::latestPackName(), QStringLiteral("res_fw_esp32.rcc")}) {
        // The download stands left of the ||, so a true `opened` cannot skip it. The result is
        // true when at least one pack opened: with the first opened and the second not, the last
        // round gives false || true.
        opened = releases()->downloadPack(QStringLiteral("archive/") + name, name,
                                          tr("Downloading ") + name) != ReleaseServer::Pack::CouldNotOpen ||
                 opened;
    }
    return opened;
}

bool RuxoInterface::downloadConfigs()
{
    return releases()->downloadPack(QStringLiteral("archive/") + configPack, configPack,
                                    tr("Downloading...")) == ReleaseServer::Pack::Downloaded;
}

// True when no downloaded pack is left, which includes the case that there was none; then nothing
// is reloaded.
bool RuxoInterface::removeDownloadedConfigs()
{
    const QString path = ReleaseServer::packPath(configPack);
    if (!QFile::exists(path))
        return true;
    // Unregistered while the file still exists, because a registered pack may be mapped into
    // memory and some platforms refuse to remove a mapped file.
    QResource::unregisterResource(path);
    const bool removed = QFile::remove(path);
    // Asked for after the pack was unregistered. The parameter sets are then loaded anew for the
    // first pair, also when the file could not be removed; the return value speaks of the removal
    // alone.
    const QList<QPair<int, int>> pairs = supportedFirmwarePairs();
    if (!pairs.isEmpty())
        mSets->configLoad(pairs.first().first, pairs.first().second);
    return removed;
}
