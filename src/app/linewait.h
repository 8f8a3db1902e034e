#ifndef BRINDLOW_APP_LINEWAIT_H
#define BRINDLOW_APP_LINEWAIT_H

#include <QString>

class QTcpSocket;

// Reads one newline-terminated line from a socket while a nested event loop
// runs. Reading is driven by ready-read notifications.
class LineWait
{
public:
    // The longest line, newline excluded, a peer may send: a peer that
    // floods without a newline fails the wait instead of filling memory.
    static constexpr int maxLineLength = 4096;

    // The line without its newline; empty after timeoutMs, or at once when
    // more than maxLineLength bytes came without a newline. Bytes after the
    // newline stay in the socket for the next reader: frames may follow a
    // login line at once.
    static QString waitForLine(QTcpSocket *socket, int timeoutMs);
};

#endif // BRINDLOW_APP_LINEWAIT_H
