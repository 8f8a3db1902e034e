#include "linewait.h"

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
    QByteArray line;
    bool complete = false;

    auto onTimeout = QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto onReadyRead = QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&]() {
        char c = 0;
        while (!complete && socket->bytesAvailable() > 0 && socket->getChar(&c)) {
            if (c == '\n') {
                complete = true;
                loop.quit();
            } else {
                line.append(c);
            }
        }
    });

    timer.start(timeoutMs);
    loop.exec();
    QObject::disconnect(onTimeout);
    QObject::disconnect(onReadyRead);

    return complete ? QString::fromLocal8Bit(line) : QString();
}
