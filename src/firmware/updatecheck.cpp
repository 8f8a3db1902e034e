/*
 * Asks the release server whether a newer build exists and prepares the release notes for display.
 * The constructor takes this build's date and commit from the application version. Each query goes
 * through request(), which hands an Answer to a callback; the callback parses the JSON, compares
 * it with the own commit and emits a signal. The static helpers work on JSON already fetched:
 * releasesBetween() cuts the wanted releases out of the history and changesHtml() renders them.
 * Two settings hold whether checking is on and which release was last notified.
 */
#include "updatecheck.h"

#include "firmware/firmwarelog.h"
#include "links/netdownload.h"
#include "session/releaseserver.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>

namespace {

// Shorter commits are not compared: an empty or very short one would be a prefix of far too many
// others.
constexpr qsizetype minCommitLength = 7;

const QString enabledKey = QStringLiteral("appUpdateCheck");
const QString lastNotifiedKey = QStringLiteral("appUpdateLastNotified");

// Commits may be abbreviated to different lengths, so either may be the prefix: "a1b2c3d" and
// "a1b2c3d4e5" are the same build.
bool sameBuild(const QString &a, const QString &b)
{
    return a.size() >= minCommitLength && b.size() >= minCommitLength &&
           (a.startsWith(b, Qt::CaseInsensitive) || b.startsWith(a, Qt::CaseInsensitive));
}

// A missing level or a wrong type gives an empty string, which the callers' length check then
// rejects.
QString toolCommit(const QJsonObject &channelFile)
{
    return channelFile.value(QLatin1String("commits")).toObject().value(QLatin1String("tool")).toString();
}

// The parts of a release's notes, in the order they are shown.
struct Part
{
    const char *key;
    const char *heading;
};
constexpr Part parts[] = {
    {"app", "Brindlow Tool"},
    {"firmware", "Controller firmware"},
    {"lantern", "RUXO Lantern firmware"},
    {"packages", "Packages"},
};

} // namespace

UpdateCheck::UpdateCheck(QObject *parent)
    : QObject(parent)
{
    // The version is read as dot-separated fields, with the date second and the commit third. A
    // version with fewer fields leaves them empty, and isNewer() then answers false.
    const QStringList fields = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    mDate = fields.value(1);
    mCommit = fields.value(2);
}

// Calls done once the reply finishes, whether it succeeded, failed or was aborted by the timeout
// or the size cap, since an abort finishes a reply too. The network manager is created on first
// use and shared by later requests.
void UpdateCheck::request(const QString &url, std::function<void(const Answer &)> done)
{
    if (!mNetwork)
        mNetwork = new QNetworkAccessManager(this);
    QNetworkReply *reply = mNetwork->get(NetDownload::request(QUrl(url)));
    // A child of the reply, so it goes away with it. It is started once and not restarted by
    // incoming data, so it limits the whole request and not just a pause.
    auto *timeout = new QTimer(reply);
    timeout->setSingleShot(true);
    timeout->setTimerType(Qt::PreciseTimer);
    connect(timeout, &QTimer::timeout, reply, &QNetworkReply::abort);
    timeout->start(requestTimeoutMs);
    // A body past the cap is not a channel file: stop reading it.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxBodyBytes) {
            qCWarning(lcFirmware) << "Update check: reply over" << maxBodyBytes << "bytes dropped";
            reply->abort();
        }
    });
    // With this object as context, the callback is dropped if the object is destroyed first, so
    // the callbacks may use it freely.
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.networkError = reply->error() != QNetworkReply::NoError;
        answer.errorText = reply->errorString();
        if (!answer.networkError)
            answer.body = reply->read(maxBodyBytes);
        // Deferred because the reply is still emitting its signal. The callback works on the
        // copied answer and does not need the reply.
        reply->deleteLater();
        done(answer);
    });
}

// Any name but the stable one, an empty one included, becomes the edge channel.
QString UpdateCheck::normalised(const QString &channel)
{
    return channel == QLatin1String(ReleaseServer::stableChannel)
               ? channel
               : QString::fromLatin1(ReleaseServer::edgeChannel);
}

// The object is written only on success. Valid JSON whose top level is an array is refused as
// well.
bool UpdateCheck::jsonObject(const QByteArray &body, QJsonObject *object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

// Emits finished once, with the channel that was really read. When the stable file is missing it
// asks the edge channel instead; that second call has fallback false, so it cannot go round again.
void UpdateCheck::check(const QString &channel)
{
    const QString name = normalised(channel);
    const bool fallback = name == QLatin1String(ReleaseServer::stableChannel);
    request(ReleaseServer::channelFileUrl(name, false), [this, name, fallback](const Answer &answer) {
        if (fallback && answer.missing()) {
            check(QString::fromLatin1(ReleaseServer::edgeChannel));
            return;
        }
        if (!answer.ok()) {
            // A network error has its own text; otherwise the HTTP status is all there is to
            // report.
            const QString error =
                answer.networkError ? answer.errorText : QStringLiteral("HTTP %1").arg(answer.status);
            Q_EMIT finished(false, false, QString(), name, error);
            return;
        }
        QJsonObject file;
        if (!jsonObject(answer.body, &file)) {
            Q_EMIT finished(false, false, QString(), name, QStringLiteral("not a channel file"));
            return;
        }
        Q_EMIT finished(true, isNewer(mCommit, mDate, file), file.value(QLatin1String("release")).toString(),
                        name, QString());
    });
}

// Falls back from stable to edge as check() does. A failure carries an empty object and no reason.
void UpdateCheck::fetchChanges(const QString &channel)
{
    const QString name = normalised(channel);
    request(ReleaseServer::channelFileUrl(name, true), [this, name](const Answer &answer) {
        if (name == QLatin1String(ReleaseServer::stableChannel) && answer.missing()) {
            fetchChanges(QString::fromLatin1(ReleaseServer::edgeChannel));
            return;
        }
        QJsonObject history;
        const bool ok = answer.ok() && jsonObject(answer.body, &history);
        Q_EMIT changesFetched(ok, ok ? history : QJsonObject());
    });
}

// Neither normalises the channel nor falls back, because the question is about this very channel
// and an answer from another would mislead.
void UpdateCheck::checkChannelRelease(const QString &channel)
{
    request(ReleaseServer::channelFileUrl(channel, false), [this, channel](const Answer &answer) {
        QJsonObject file;
        if (!answer.ok() || !jsonObject(answer.body, &file)) {
            Q_EMIT channelReleaseChecked(false, false, channel);
            return;
        }
        Q_EMIT channelReleaseChecked(true, isChannelRelease(mCommit, file), channel);
    });
}

// Says yes only when the channel names a release with a usable commit that differs from the own
// one and was not set before this build's date. Unusable data on either side means no update.
bool UpdateCheck::isNewer(const QString &ownCommit, const QString &ownDate, const QJsonObject &channelFile)
{
    const QString release = channelFile.value(QLatin1String("release")).toString();
    const QString tool = toolCommit(channelFile);
    if (release.isEmpty() || tool.size() < minCommitLength || ownCommit.size() < minCommitLength ||
        tool.startsWith(ownCommit, Qt::CaseInsensitive))
        return false;
    // A release put on the channel before this build was made is older.
    const QString set = channelFile.value(QLatin1String("set")).toString().left(10).remove(QLatin1Char('-'));
    return !(set.size() == 8 && ownDate.size() == 8 && set < ownDate);
}

// Unlike sameBuild() this matches one way only: the own commit must be a prefix of the channel's,
// so a longer own commit does not match.
bool UpdateCheck::isChannelRelease(const QString &ownCommit, const QJsonObject &channelFile)
{
    const QString tool = toolCommit(channelFile);
    return ownCommit.size() >= minCommitLength && tool.size() >= minCommitLength &&
           tool.startsWith(ownCommit, Qt::CaseInsensitive);
}

bool UpdateCheck::enabled()
{
    // Checking is on until the user's setting says otherwise.
    return QSettings().value(enabledKey, true).toBool();
}

void UpdateCheck::setEnabled(bool on)
{
    QSettings().setValue(enabledKey, on);
}

QString UpdateCheck::lastNotified()
{
    return QSettings().value(lastNotifiedKey).toString();
}

void UpdateCheck::setLastNotified(const QString &release)
{
    QSettings().setValue(lastNotifiedKey, release);
}

QString UpdateCheck::releasesPage()
{
    return ReleaseServer::releasesPage();
}

// Empty parts are kept so that an empty field does not shift the commit: "1..a1b2c3d" still gives
// "a1b2c3d".
QString UpdateCheck::releaseCommit(const QString &release)
{
    return release.split(QLatin1Char('.'), Qt::KeepEmptyParts).value(2);
}

// Returns the entries from toCommit, included, up to fromCommit, excluded, in the order of the
// history. For a list C, B, A, going from A to C gives C and B. An empty toCommit starts at the
// top of the list, and one that is not found gives nothing.
QJsonArray UpdateCheck::releasesBetween(const QJsonObject &history, const QString &fromCommit,
                                        const QString &toCommit)
{
    const QJsonArray list = history.value(QLatin1String("releases")).toArray();
    const auto matches = [&list](qsizetype i, const QString &commit) {
        return sameBuild(releaseCommit(list.at(i).toObject().value(QLatin1String("release")).toString()),
                         commit);
    };
    qsizetype start = 0;
    if (!toCommit.isEmpty()) {
        while (start < list.size() && !matches(start, toCommit))
            ++start;
        if (start == list.size())
            return {};
    }
    // If fromCommit is not in the list, the range runs to the end of the history.
    qsizetype end = start;
    while (end < list.size() && !matches(end, fromCommit))
        ++end;
    QJsonArray result;
    for (qsizetype i = start; i < end; ++i)
        result.append(list.at(i));
    return result;
}

// Gives each release a heading and a list per part. Release names and item texts come from the
// server, so they are escaped before they go into the markup.
QString UpdateCheck::changesHtml(const QJsonArray &releases)
{
    QString html;
    for (const QJsonValue &value : releases) {
        const QJsonObject release = value.toObject();
        const QJsonObject entries = release.value(QLatin1String("entries")).toObject();
        QString section;
        for (const Part &part : parts) {
            const QJsonArray items = entries.value(QLatin1String(part.key)).toArray();
            if (items.isEmpty())
                continue;
            section += QStringLiteral("<p><b>%1</b></p><ul>").arg(QLatin1String(part.heading));
            int depth = 0;
            for (const QJsonValue &itemValue : items) {
                const QJsonObject item = itemValue.toObject();
                // Clamped to 0 to 3, so a bad level cannot open an unbounded number of lists.
                const int level = qBound(0, item.value(QLatin1String("level")).toInt(0), 3);
                // Levels 0, 2, 1 open two inner lists before the second item and close one before
                // the third. That leaves depth at 1, and the depth + 1 closing tags after the loop
                // end the inner list and the part's own.
                for (int i = depth; i < level; ++i)
                    section += QStringLiteral("<ul>");
                for (int i = level; i < depth; ++i)
                    section += QStringLiteral("</ul>");
                section += QStringLiteral("<li>") +
                           item.value(QLatin1String("text")).toString().toHtmlEscaped() +
                           QStringLiteral("</li>");
                depth = level;
            }
            section += QStringLiteral("</ul>").repeated(depth + 1);
        }
        // A release without items in the known parts gets no heading either.
        if (!section.isEmpty())
            html += QStringLiteral("<h3>") +
                    release.value(QLatin1String("release")).toString().toHtmlEscaped() +
                    QStringLiteral("</h3>") + section;
    }
    return html;
}
