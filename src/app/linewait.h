#ifndef BRINDLOW_APP_LINEWAIT_H
#define BRINDLOW_APP_LINEWAIT_H

#include <QString>

class QTcpSocket;

// Reads one newline-terminated line from a socket while a nested event loop
// runs. Reading is driven by ready-read notifications.
class LineWait
{
public:
    // The line without its newline, or empty after timeoutMs. Bytes after
    // the newline stay in the socket for the next reader: frames may follow
    // a login line at once.
    static QString waitForLine(QTcpSocket *socket, int timeoutMs);
};

#endif // BRINDLOW_APP_LINEWAIT_H
