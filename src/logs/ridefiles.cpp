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
    const bool whole = walk(QStringLiteral("/"), 0, found);
    setCardError(whole ? QString() : tr("Could not read the card"));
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

bool RideFiles::walk(const QString &dir, int depth, QVariantList &found)
{
    bool answered = false;
    const QVariantList entries = mSession->commands()->fileBlockList(dir, &answered);
    bool whole = answered;
    for (const QVariant &item : entries) {
        const auto entry = item.value<FILE_LIST_ENTRY>();
        if (!plainName(entry.name))
            continue;
        const QString path =
            dir == QLatin1String("/") ? QLatin1Char('/') + entry.name : dir + QLatin1Char('/') + entry.name;
        if (entry.isDir) {
            if (depth < cardDepth && mSession && mSession->isPortConnected())
                whole = walk(path, depth + 1, found) && whole;
        } else if (isRideLog(entry.name)) {
            found.append(QVariantMap{{QStringLiteral("name"), entry.name},
                                     {QStringLiteral("path"), path},
                                     {QStringLiteral("size"), entry.size}});
        }
    }
    return whole;
}

QVariantList RideFiles::deviceLogs(const QString &folderUrl)
{
    const QUrl url(folderUrl);
    const QString folder = url.isLocalFile() ? url.toLocalFile() : QString();
    QVariantList found;
    if (folder.isEmpty())
        return found;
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

QString RideFiles::rowText(const QString &name, double bytes)
{
    return tr("%1  ·  %2 kB").arg(name).arg(std::round(std::max(0.0, bytes) / 1024.0), 0, 'f', 0);
}
