#ifndef BRINDLOW_SESSION_RELEASESERVER_H
#define BRINDLOW_SESSION_RELEASESERVER_H

#include "config/resourcepack.h"

#include <QObject>
#include <QString>

// The release site: its address on the user's update channel, the fallback
// from a missing stable release to the edge one, and the resource packs
// downloaded from it into the application data folder. A pack replaces the
// working copy only once it arrived whole, within its byte bound, and its
// whole tree was walked sound (ResourcePack); a failed download keeps the
// old one registered.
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

    QString releasesUrl(const QString &path) const;
    // The stable URL, or the edge one when only the edge release exists.
    QString releasesDownloadUrl(const QString &path);

    // No real pack comes near this; a body past it is cut off and fails.
    static constexpr qint64 defaultMaxPackBytes = ResourcePack::maxPackBytes;
    void setMaxPackBytes(qint64 bytes) { mMaxPackBytes = bytes; }

    enum class Pack { Failed, CouldNotOpen, Downloaded, NotRegistered };
    // Downloads `path` into the application data folder as `fileName`,
    // reporting progress under `progressText`, and registers it at the
    // resource root.
    Pack downloadPack(const QString &path, const QString &fileName, const QString &progressText);
    // The local file of a pack.
    static QString packPath(const QString &fileName);
    // The pack of images for the newest supported firmware: "res_fw_7.01.rcc".
    static QString latestPackName();

Q_SIGNALS:
    void progress(const QString &message, double fraction);
    void statusMessage(const QString &message, bool isGood);

private:
    int statusOf(const QString &url);

    qint64 mMaxPackBytes = defaultMaxPackBytes;
};

#endif // BRINDLOW_SESSION_RELEASESERVER_H
