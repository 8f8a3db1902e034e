#ifndef BRINDLOW_SESSION_RELEASESERVER_H
#define BRINDLOW_SESSION_RELEASESERVER_H

#include "config/resourcepack.h"

#include <QObject>
#include <QString>

#include <functional>

class UpdateService;

class QNetworkReply;

// The release site, where the application's downloads come from: its
// address on the user's update channel (one base, the environment's
// "ZT_RELEASES_BASE_URL" else the built-in site, read again on every use),
// the fallback from a missing stable release to the edge one, the channel
// files of the update checks, and the resource packs downloaded from it into
// the application data folder. A pack replaces the working copy only once it
// arrived whole, within its byte bound, and its whole tree was walked sound
// (ResourcePack); a failed download keeps the old one registered.

class ReleaseServer : public QObject
{
    Q_OBJECT

public:
    // Where releases come from unless "ZT_RELEASES_BASE_URL" says otherwise.
    static constexpr const char *builtInBase = "https://releases.brindlow.org/";

    explicit ReleaseServer(QObject *parent = nullptr);

    // The base with a trailing "/", read again on every use.
    static QString base();
    // The stored update channel: "edge" or "stable" (the session's
    // preference, see RuxoInterface::setUpdateChannel).
    static QString channel();

    static constexpr const char *edgeChannel = "edge";
    static constexpr const char *stableChannel = "stable";

    // base + ("edge/" on the edge channel) + path.
    static QString url(const QString &path, const QString &channel);
    // The channel file ("channels/<channel>.json") or its changes file
    // ("channels/<channel>-changes.json"); the channel names the file, so no
    // "edge/" prefix.
    static QString channelFileUrl(const QString &channel, bool changes);
    // The page where users download releases (the built-in site, whatever
    // the environment says).
    static QString releasesPage();

    // url() on the stored channel.
    Q_INVOKABLE QString releasesUrl(const QString &path) const;
    // The stable URL, or the edge one when only the edge release exists.
    QString releasesDownloadUrl(const QString &path);

    // No real pack comes near this; a body past it is cut off and fails.
    static constexpr qint64 defaultMaxPackBytes = ResourcePack::maxPackBytes;
    void setMaxPackBytes(qint64 bytes) { mMaxPackBytes = bytes; }

    enum class Pack { Failed, CouldNotOpen, Downloaded, NotRegistered };
    // Looks at a downloaded pack while it is registered under `checkRoot`
    // (":" + checkRoot shows its files); false, with why in words, refuses it.
    using PackCheck = std::function<bool(const QString &checkRoot, QString *why)>;
    // Downloads `path` into the application data folder as `fileName`,
    // reporting progress under `progressText`, and registers it at the
    // resource root. A pack `accept` refuses is treated as damaged.
    Pack downloadPack(const QString &path, const QString &fileName, const QString &progressText,
                      const PackCheck &accept = {});
    // The local file of a pack.
    static QString packPath(const QString &fileName);
    // The pack of images for the newest supported firmware: "res_fw_7.01.rcc".
    static QString latestPackName();

    // The packs the firmware page downloads: the archive of images, the
    // newest firmware's (with the bridge board's), and the parameter pack.
    Q_INVOKABLE bool downloadFwArchive();
    Q_INVOKABLE bool downloadFwLatest();
    Q_INVOKABLE bool downloadConfigs();
    // Removes the downloaded parameter pack; the hook then loads the
    // built-in sets again.
    Q_INVOKABLE bool removeDownloadedConfigs();
    void setConfigsRemovedHook(std::function<void()> hook) { mConfigsRemoved = std::move(hook); }

    // The application's update checks, when the application installed them;
    // without, they do nothing.
    void setUpdateService(UpdateService *service) { mUpdates = service; }
    Q_INVOKABLE void checkAppUpdate(bool manual = false);
    Q_INVOKABLE void checkWhatsNew();
    // "Download Failed" with why, in words: the host, a time-out, the
    // server's status, the disk, or a file that is no pack.
    static QString failureText(const QNetworkReply *reply, int status, bool writeFailed, bool arrived);

Q_SIGNALS:
    void progress(const QString &message, double fraction);
    // The bytes of the running pack download so far, and its size (-1 unknown).
    void bytesProgress(qint64 received, qint64 total);
    void statusMessage(const QString &message, bool isGood);

private:
    int statusOf(const QString &url);

    std::function<void()> mConfigsRemoved;
    UpdateService *mUpdates = nullptr;
    qint64 mMaxPackBytes = defaultMaxPackBytes;
};

#endif // BRINDLOW_SESSION_RELEASESERVER_H
