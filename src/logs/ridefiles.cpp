/*
 * Collects ride logs from the connected board's card and from a local folder, as maps a list can
 * show. The card is read by a blocking, recursive walk, one folder listing at a time; a single
 * Walk record goes through the whole recursion and gathers the remaining entry budget and the
 * reasons the result may be incomplete. When the walk ends, those flags become one error text and
 * the logs are sorted. The local folder needs no session and leaves the error text as it was.
 */
#include "ridefiles.h"

#include "commands/commands.h"
#include "protocol/datatypes.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

bool isRideLog(const QString &name)
{
    return name.toLower().endsWith(QLatin1String(".csv"));
}

// A name the board lists is one entry of its folder: anything that would
// lead elsewhere (or back up and round again) is not followed.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

} // namespace

RideFiles::RideFiles(RuxoInterface *session, QObject *parent)
    : QObject(parent)
    , mSession(session)
{
}

QVariantList RideFiles::cardLogs()
{
    QVariantList found;
    if (!mSession || !mSession->isPortConnected()) {
        setCardError(QString());
        return found;
    }
    Walk walk;
    walk.budget = Commands::maxListEntries;
    walkFolder(QStringLiteral("/"), 0, walk, found);
    // The order matters when several flags are set: a cancelled walk may also be cut, and is then
    // reported as cancelled.
    setCardError(walk.cancelled ? tr("Cancelled")
                 : !walk.whole  ? tr("Could not read the card")
                 : walk.cut     ? Commands::listCutText(Commands::maxListEntries)
                                : QString());
    // Only the names are compared, so equal names from different folders keep the order of the
    // walk.
    std::stable_sort(found.begin(), found.end(), [](const QVariant &a, const QVariant &b) {
        return a.toMap().value(QStringLiteral("name")).toString() >
               b.toMap().value(QStringLiteral("name")).toString();
    });
    return found;
}

void RideFiles::setCardError(const QString &error)
{
    if (error == mCardError)
        return;
    mCardError = error;
    Q_EMIT cardErrorChanged();
}

void RideFiles::walkFolder(const QString &dir, int depth, Walk &walk, QVariantList &found)
{
    Commands *commands = mSession->commands();
    const Commands::FileListing listing = commands->fileBlockListFolder(dir, walk.budget);
    // A cancel ends the walk: the folders after it are not asked for.
    walk.cancelled = walk.cancelled || commands->fileBlockDidCancel();
    // A folder left unanswered by a cancel does not count as unreadable.
    walk.whole = walk.whole && (listing.answered || walk.cancelled);
    // The card's entries taken together are bounded, not only each folder's.
    walk.budget -= listing.entries.size();
    walk.cut = walk.cut || listing.cut;
    for (const FILE_LIST_ENTRY &entry : listing.entries) {
        if (!plainName(entry.name))
            continue;
        const QString path =
            dir == QLatin1String("/") ? QLatin1Char('/') + entry.name : dir + QLatin1Char('/') + entry.name;
        if (entry.isDir) {
            // The top level is depth 0, so with cardDepth 2 the walk enters /a and /a/b but not
            // /a/b/c. The link is checked again because listing an earlier subfolder blocks, and
            // it may close meanwhile.
            if (depth >= cardDepth || walk.cancelled || !mSession || !mSession->isPortConnected())
                continue;
            if (walk.budget <= 0)
                walk.cut = true;
            else
                walkFolder(path, depth + 1, walk, found);
        } else if (isRideLog(entry.name)) {
            found.append(QVariantMap{{QStringLiteral("name"), entry.name},
                                     {QStringLiteral("path"), path},
                                     {QStringLiteral("size"), entry.size}});
        }
    }
}

QVariantList RideFiles::deviceLogs(const QString &folderUrl)
{
    const QUrl url(folderUrl);
    const QString folder = url.isLocalFile() ? url.toLocalFile() : QString();
    QVariantList found;
    if (folder.isEmpty())
        return found;
    // QDir::Time puts the last modified file first, and the name filter ignores case, so
    // "RIDE.CSV" is listed too.
    const QFileInfoList files =
        QDir(folder, QStringLiteral("*.csv"), QDir::Time, QDir::Files).entryInfoList();
    for (const QFileInfo &file : files) {
        found.append(
            QVariantMap{{QStringLiteral("name"), file.fileName()},
                        {QStringLiteral("url"), QUrl::fromLocalFile(file.absoluteFilePath()).toString()},
                        {QStringLiteral("size"), file.size()}});
    }
    return found;
}

// A negative size counts as 0; 1536 bytes is 1.5 and shows as 2 kB, 500 bytes shows as 0 kB.
QString RideFiles::rowText(const QString &name, double bytes)
{
    return tr("%1  ·  %2 kB").arg(name).arg(std::round(std::max(0.0, bytes) / 1024.0), 0, 'f', 0);
}
