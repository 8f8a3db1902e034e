/*
 * Holds the caller until a socket has delivered one line, while events keep running. One lambda
 * serves both the first check and each readyRead; the flags it sets end the loop and decide the
 * result.
 */
#include "linewait.h"

#include "app/applog.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

QString LineWait::waitForLine(QTcpSocket *socket, int timeoutMs)
{
    if (!socket)
        return {};

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QByteArray line;
    bool complete = false;
    bool tooLong = false;

    // Byte by byte, so nothing after the newline is taken from the socket.
    const auto readAvailable = [&] {
        char c = 0;
        while (!complete && !tooLong && socket->bytesAvailable() > 0 && socket->getChar(&c)) {
            // The newline is tested first, so a line of exactly 4096 bytes still completes; one
            // more byte of text fails the wait.
            if (c == '\n')
                complete = true;
            else if (line.size() < maxLineLength)
                line.append(c);
            else
                tooLong = true;
        }
        if (complete || tooLong)
            loop.quit();
    };

    auto onTimeout = QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto onReadyRead = QObject::connect(socket, &QTcpSocket::readyRead, &loop, readAvailable);

    readAvailable(); // a line may have arrived before the wait
    // A quit() before exec() has no effect, so a wait already decided must skip the loop.
    if (!complete && !tooLong) {
        timer.start(timeoutMs);
        loop.exec();
    }
    QObject::disconnect(onTimeout);
    QObject::disconnect(onReadyRead);

    if (tooLong)
        qCWarning(lcApp) << "line wait: no newline within" << maxLineLength << "bytes from"
                         << socket->peerAddress().toString();
    // Bytes taken before a timeout are dropped with the local buffer.
    return complete ? QString::fromLocal8Bit(line) : QString();
}
