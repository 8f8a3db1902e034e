#ifndef BRINDLOW_LINKS_HOSTCONNECT_H
#define BRINDLOW_LINKS_HOSTCONNECT_H

#include <QString>

class QTcpSocket;

// Connecting to a server named by the user, for code that waits for the
// connection before it goes on. The name is looked up on Qt's lookup thread
// while the event loop runs, so a slow or silent name server never stops the
// window.
class HostConnect
{
public:
    // Connects `socket` to `server` (a name, or an address taken as it is) on
    // `port`: to the first address the lookup gives. Runs a nested event
    // loop for at most `timeoutMs`, lookup included; true when the socket is
    // connected by then.
    static bool connectWithin(QTcpSocket *socket, const QString &server, quint16 port, int timeoutMs);
};

#endif // BRINDLOW_LINKS_HOSTCONNECT_H
