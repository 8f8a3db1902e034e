#ifndef BRINDLOW_FIRMWARE_UPDATECHECK_H
#define BRINDLOW_FIRMWARE_UPDATECHECK_H

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Asks the release site's channel files whether a build newer than the
// running one is out, fetches the release notes, and tells whether the
// running build is a channel's release. The running build is named by the
// application version ("brindlow.<yyyyMMdd>.<commit>"), read at construction.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    // Every request is aborted after this long.
    static constexpr int requestTimeoutMs = 10000;
    // The most of a reply body that is read.
    static constexpr qint64 maxBodyBytes = 16 * 1024 * 1024;

    explicit UpdateCheck(QObject *parent = nullptr);

    QString buildCommit() const { return mCommit; }
    QString buildDate() const { return mDate; }

    // The channel file of `channel` ("stable" stays, anything else is
    // "edge"); a stable file answered 403 or 404 is asked of "edge" instead.
    Q_INVOKABLE void check(const QString &channel);
    // The changes file, with the same normalisation and fallback.
    Q_INVOKABLE void fetchChanges(const QString &channel);
    // The channel file of exactly `channel`, without fallback.
    Q_INVOKABLE void checkChannelRelease(const QString &channel);

    static bool isNewer(const QString &ownCommit, const QString &ownDate, const QJsonObject &channelFile);
    static bool isChannelRelease(const QString &ownCommit, const QJsonObject &channelFile);
    static bool enabled();
    static void setEnabled(bool on);
    static QString lastNotified();
    static void setLastNotified(const QString &release);
    static QString releasesPage();
    // The third "."-separated field of a release name, empty without one.
    static QString releaseCommit(const QString &release);
    // The releases after the build `fromCommit` up to and including the
    // build `toCommit` (the newest when empty), newest first.
    static QJsonArray releasesBetween(const QJsonObject &history, const QString &fromCommit,
                                      const QString &toCommit);
    static QString changesHtml(const QJsonArray &releases);

Q_SIGNALS:
    void finished(bool ok, bool newer, QString release, QString channel, QString error);
    void changesFetched(bool ok, QJsonObject history);
    void channelReleaseChecked(bool ok, bool isRelease, QString channel);

private:
    struct Answer
    {
        int status = 0;
        bool networkError = false;
        QString errorText;
        QByteArray body;
        bool ok() const { return !networkError && status == 200; }
        bool missing() const { return status == 403 || status == 404; }
    };
    void request(const QString &url, std::function<void(const Answer &)> done);
    static QString normalised(const QString &channel);
    // The body as a JSON object; false when it is none.
    static bool jsonObject(const QByteArray &body, QJsonObject *object);

    // Made with the first request: a run without a check needs none.
    QNetworkAccessManager *mNetwork = nullptr;
    QString mCommit;
    QString mDate;
};

#endif // BRINDLOW_FIRMWARE_UPDATECHECK_H
