#ifndef BRINDLOW_HUB_TCPHUB_H
#define BRINDLOW_HUB_TCPHUB_H

#include <QObject>
#include <QString>

// The plain TCP hub. For now this holds the client-side check of whether a
// board is registered at a hub; the hub server itself lives here too.
class TcpHub : public QObject
{
    Q_OBJECT

public:
    static constexpr int connectTimeoutMs = 1000;
    static constexpr int answerTimeoutMs = 1000;
    // The longest answer line, newline excluded: a hub that floods without a
    // newline fails the ping instead of filling memory.
    static constexpr int maxLineLength = 4096;

    explicit TcpHub(QObject *parent = nullptr);

    // Connects to the hub, sends "PING:<id>:0" and answers whether the hub
    // replied "PONG". Blocks in a nested event loop for up to about 2 s, and
    // holds at most one line of the answer.
    static bool ping(const QString &server, int port, const QString &id);

    // Makes TCP_HUB_DEVICE::ping() ask hubs through ping().
    static void installHubDevicePinger();
};

#endif // BRINDLOW_HUB_TCPHUB_H
