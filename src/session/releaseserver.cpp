/*
 * Builds addresses on the release site and downloads resource packs into the application data
 * folder. The pack methods all go through downloadPack(), which gets its address from
 * releasesDownloadUrl(), streams the body into a ".part" file, checks it there and then renames it
 * over the working copy. The network waits run nested event loops: the caller blocks, but timers
 * and slots of this thread still run and may call back into the object. The result of
 * downloadPack() tells a local file that could not be opened from a failed transfer and from a
 * refused pack. Update checks are handed to the installed service.
 */
#include "releaseserver.h"

#include "session/updateservice.h"

#include "config/configpaths.h"
#include "config/resourcepack.h"
#include "links/netdownload.h"
#include "session/sessionlog.h"
#include "session/sessionsettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QResource>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

namespace {

const QString channelKey = QStringLiteral("updateChannel");
const QString edge = QStringLiteral("edge");
// Where a freshly downloaded pack is tried before it replaces the old one.
const QString checkRoot = QStringLiteral("/pack-check");

} // namespace

ReleaseServer::ReleaseServer(QObject *parent)
    : QObject(parent)
{
}

QString ReleaseServer::base()
{
    QString url = qEnvironmentVariable("ZT_RELEASES_BASE_URL");
    // An unset variable also reads as an empty string, so both cases fall back to the built-in
    // site.
    if (url.isEmpty())
        url = QString::fromLatin1(builtInBase);
    // The other methods append their path directly, so a base ending in "/dir" has to become
    // "/dir/" here.
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

QString ReleaseServer::channel()
{
    // A default-constructed QSettings finds its store by the application's organization and name,
    // so both must be set before this static method is used.
    return SessionSettings::channelOf(QSettings().value(channelKey).toString());
}

QString ReleaseServer::url(const QString &path, const QString &channel)
{
    // "archive/res_fw.rcc" becomes base + "edge/archive/res_fw.rcc" for "edge"; another channel
    // value, even an unknown one, gives the stable address.
    return base() + (channel == QLatin1String(edgeChannel) ? QStringLiteral("edge/") : QString()) + path;
}

QString ReleaseServer::channelFileUrl(const QString &channel, bool changes)
{
    return base() + QStringLiteral("channels/") + channel +
           (changes ? QStringLiteral("-changes.json") : QStringLiteral(".json"));
}

QString ReleaseServer::releasesPage()
{
    return QLatin1String(builtInBase);
}

QString ReleaseServer::releasesUrl(const QString &path) const
{
    return url(path, channel());
}

// Asks for the headers alone and returns the HTTP status. Without an HTTP answer the attribute is
// invalid and reads as 0, which matches none of the codes the caller tests.
int ReleaseServer::statusOf(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.head(NetDownload::request(QUrl(url)));
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // quit() has no effect on a loop that is not running yet, so entering it for a reply that
    // already finished would wait forever.
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

QString ReleaseServer::releasesDownloadUrl(const QString &path)
{
    const QString url = releasesUrl(path);
    if (channel() == edge)
        return url;
    const int status = statusOf(url);
    // Just these two codes count as "not released". No answer (0) or a server error such as 500
    // keeps the stable address, and the download that follows reports the failure.
    if (status == 403 || status == 404) {
        const QString edgeUrl = base() + QStringLiteral("edge/") + path;
        if (statusOf(edgeUrl) == 200) {
            Q_EMIT statusMessage(
                tr("There is no stable release of this yet; downloading the edge release instead."), true);
            return edgeUrl;
        }
    }
    return url;
}

QString ReleaseServer::packPath(const QString &fileName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath() also succeeds for a folder that exists; if it cannot be made, opening the file in
    // downloadPack() fails and gives CouldNotOpen.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

QString ReleaseServer::latestPackName()
{
    // Pairs compare by major, then minor, so (6, 5) beats (5, 9). The minor is padded to two
    // digits: (6, 5) gives "res_fw_6.05.rcc".
    QPair<int, int> newest(-1, -1);
    for (const QPair<int, int> &pair : ConfigPaths::configSupportedFws())
        newest = qMax(newest, pair);
    return QStringLiteral("res_fw_%1.%2.rcc").arg(newest.first).arg(newest.second, 2, 10, QLatin1Char('0'));
}

// Local causes come before the server's: a failed write wins even when the body arrived, and
// `arrived` here means a whole body that was refused as a pack. The reply's error and status are
// consulted when neither holds.
QString ReleaseServer::failureText(const QNetworkReply *reply, int status, bool writeFailed, bool arrived)
{
    QString why;
    if (writeFailed)
        why = tr("the file could not be written on this computer");
    else if (arrived)
        why = tr("the downloaded file is not a firmware pack");
    else if (reply->error() == QNetworkReply::HostNotFoundError)
        why = tr("host %1 not found").arg(reply->url().host());
    else if (reply->error() == QNetworkReply::OperationCanceledError ||
             reply->error() == QNetworkReply::TimeoutError)
        why = tr("the server did not answer in time");
    else if (reply->error() == QNetworkReply::ConnectionRefusedError)
        why = tr("%1 refused the connection").arg(reply->url().host());
    // The status code itself goes to the log (downloadPack), not to the rider.
    else if (status == 404 || status == 410)
        why = tr("the file is not on the server");
    else if (status > 0 && status != 200)
        why = tr("the server could not send the file");
    else
        why = reply->errorString();
    return tr("Download Failed: %1").arg(why);
}

ReleaseServer::Pack ReleaseServer::downloadPack(const QString &path, const QString &fileName,
                                                const QString &progressText, const PackCheck &accept)
{
    // On the stable channel this may already wait for one or two header requests.
    const QString url = releasesDownloadUrl(path);
    const QString local = packPath(fileName);
    // The part file lies in the same folder as the target, so the final rename stays within one
    // file system.
    const QString part = local + QStringLiteral(".part");

    QFile file(part);
    // Unbuffered, so a full disk shows in the result of write() for that piece instead of at a
    // later flush. Truncating drops what an earlier attempt left behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Q_EMIT progress(tr("Could not open local file"), 0);
        return Pack::CouldNotOpen;
    }

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(NetDownload::request(QUrl(url)));
    // Written as it arrives: the reply holds one read buffer at most, so a
    // server faster than the disk waits, and a pack announced or grown past
    // the bound is refused.
    NetDownload::BoundedBody body(
        reply, mMaxPackBytes, [&file](const QByteArray &piece) { return file.write(piece) == piece.size(); });
    connect(reply, &QNetworkReply::downloadProgress, this, [&](qint64 received, qint64 total) {
        // A total of -1 or 0 reports 0.0, which avoids a meaningless fraction; 300 of 1200 bytes
        // reports 0.25.
        Q_EMIT progress(progressText, total > 0 ? double(received) / double(total) : 0.0);
        Q_EMIT bytesProgress(received, total);
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // No progress may follow from here on, or it could overwrite the final message.
    disconnect(reply, &QNetworkReply::downloadProgress, this, nullptr);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 200 is required besides the missing error, because other successful codes, such as
    // 204, do not carry a whole pack.
    bool arrived = !body.tooLarge() && reply->error() == QNetworkReply::NoError && status == 200;
    if (arrived)
        body.readRest();
    // Read after readRest(), since the last buffered bytes can still pass the bound or fail to be
    // written.
    const bool tooLarge = body.tooLarge();
    const bool writeFailed = body.sinkFailed();
    arrived = arrived && !tooLarge;
    // Closed before the checks below open the file by its name.
    file.close();
    reply->abort();
    reply->deleteLater();

    // A pack that is not sound throughout (an error page, a cut-off body, a
    // tree pointing outside the file) never replaces the one that worked:
    // registering checks the header alone, and a bad tree would crash the
    // first listing of its folders at every start.
    QString why = tr("not a resource pack");
    // The order counts: the tree is walked before the file is registered. The separate root keeps
    // the trial pack from mixing with the files of the old one.
    bool valid = arrived && !writeFailed && ResourcePack::checkFile(part, &why) &&
                 QResource::registerResource(part, checkRoot);
    if (valid) {
        valid = !accept || accept(checkRoot, &why);
        // Must name the same file and root as the registration, and happen before the part file is
        // renamed or removed.
        QResource::unregisterResource(part, checkRoot);
    }
    if (!valid) {
        QFile::remove(part);
        Q_EMIT progress(failureText(reply, status, writeFailed, arrived), 0);
        if (arrived && !writeFailed)
            Q_EMIT statusMessage(
                tr("The downloaded %1 is damaged (%2); the previous one stays.").arg(fileName, why), false);
        else if (writeFailed)
            Q_EMIT statusMessage(tr("Could not write %1").arg(part), false);
        else if (tooLarge)
            Q_EMIT statusMessage(tr("%1 is larger than any pack can be; the download was stopped and the "
                                    "previous one stays.")
                                     .arg(fileName),
                                 false);
        if (QFile::exists(local))
            ResourcePack::registerChecked(local);
        qCWarning(lcSession).nospace()
            << "Download of " << url << " failed (HTTP " << status << "); the previous pack stays";
        // An error page sent with status 200 gives NotRegistered; a 404 or a full disk gives
        // Failed.
        return arrived && !writeFailed ? Pack::NotRegistered : Pack::Failed;
    }

    // The registration refers to the old file, so it is dropped before that file is replaced.
    QResource::unregisterResource(local);
    // rename() replaces the old pack in one step: no moment without one.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(local).constData()) != 0) {
        QFile::remove(part);
        Q_EMIT progress(failureText(reply, status, true, arrived), 0);
        return Pack::Failed;
    }
    Q_EMIT progress(tr("Download Done"), 1);
    // NotRegistered at this point means that the new file is in place but was not accepted for
    // registration.
    return ResourcePack::registerChecked(local) ? Pack::Downloaded : Pack::NotRegistered;
}

// ---------------------------------------------------------------- the firmware page's packs

namespace {

const QString configPack = QStringLiteral("res_config.rcc");

} // namespace

// True means that the local file could be opened, not that the transfer worked; the outcome
// reaches the page through progress().
bool ReleaseServer::downloadFwArchive()
{
    const QString name = QStringLiteral("res_fw.rcc");
    return downloadPack(QStringLiteral("archive/") + name, name, tr("Downloading ") + name) !=
           Pack::CouldNotOpen;
}

bool ReleaseServer::downloadFwLatest()
{
    bool opened = false;
    // The second pack is fetched also when the first failed.
    for (const QString &name : {latestPackName(), QStringLiteral("res_fw_esp32.rcc")}) {
        // The download stands left of `||`, so a true `opened` from the first pack cannot skip the
        // second.
        opened = downloadPack(QStringLiteral("archive/") + name, name, tr("Downloading ") + name) !=
                     Pack::CouldNotOpen ||
                 opened;
    }
    return opened;
}

// Stricter than the firmware downloads: true just when the pack arrived and was registered.
bool ReleaseServer::downloadConfigs()
{
    return downloadPack(QStringLiteral("archive/") + configPack, configPack, tr("Downloading...")) ==
           Pack::Downloaded;
}

bool ReleaseServer::removeDownloadedConfigs()
{
    const QString path = packPath(configPack);
    if (!QFile::exists(path))
        return true;
    QResource::unregisterResource(path);
    const bool removed = QFile::remove(path);
    // The hook runs even if deleting failed, because the pack is already unregistered by then. It
    // is not called when there was no file.
    if (mConfigsRemoved)
        mConfigsRemoved();
    return removed;
}

void ReleaseServer::checkAppUpdate(bool manual)
{
    if (mUpdates)
        mUpdates->checkAppUpdate(manual);
}

void ReleaseServer::checkWhatsNew()
{
    if (mUpdates)
        mUpdates->checkWhatsNew();
}
