#include "netdownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

int NetDownload::netStallMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariable("ZT_NET_STALL_MS").trimmed().toInt(&ok, 0);
    return ok && ms > 0 ? ms : defaultStallMs;
}

QNetworkRequest NetDownload::request(const QUrl &url)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(netStallMs());
    return req;
}

bool NetDownload::downloadUrlEventloop(const QString &path, const QString &dest)
{
    const QUrl url(path);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(request(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    bool ok = false;
    if (reply->error() == QNetworkReply::NoError) {
        // Written beside the destination and renamed over it, so a failed
        // write never leaves a half file where a good one was.
        QSaveFile file(dest);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(reply->readAll());
            ok = file.commit();
        }
    }
    reply->abort();
    reply->deleteLater();
    return ok;
}
