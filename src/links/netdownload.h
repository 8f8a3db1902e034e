#ifndef BRINDLOW_LINKS_NETDOWNLOAD_H
#define BRINDLOW_LINKS_NETDOWNLOAD_H

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// Downloads with one stall timeout for the whole program ("ZT_NET_STALL_MS").
class NetDownload
{
public:
    static constexpr int defaultStallMs = 30000;

    // "ZT_NET_STALL_MS" as decimal, 0x-hex or 0-octal; unset, not a number,
    // zero or negative gives defaultStallMs.
    static int netStallMs();
    static QNetworkRequest request(const QUrl &url);
    // GETs `path` into the file `dest` in a nested event loop. The file is
    // replaced atomically and only when the whole body arrived.
    static bool downloadUrlEventloop(const QString &path, const QString &dest);
};

#endif // BRINDLOW_LINKS_NETDOWNLOAD_H
