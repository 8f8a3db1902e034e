#include "hostconnect.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

bool HostConnect::connectWithin(QTcpSocket *socket, const QString &server, quint16 port, int timeoutMs)
{
    QEventLoop loop;
    QTimer budget;
    budget.setSingleShot(true);
    budget.setTimerType(Qt::PreciseTimer);
    QObject::connect(&budget, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Tied to the loop, these connections end with it.
    QObject::connect(socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);

    const QHostAddress literal(server);
    if (!literal.isNull()) {
        socket->connectToHost(literal, port);
    } else {
        // The answer arrives inside the loop; one arriving after it is
        // dropped with the loop, its receiver.
        QHostInfo::lookupHost(server, &loop, [&loop, socket, port](const QHostInfo &info) {
            if (info.addresses().isEmpty())
                loop.quit();
            else
                socket->connectToHost(info.addresses().constFirst(), port);
        });
    }
    budget.start(timeoutMs);
    if (socket->state() != QAbstractSocket::ConnectedState)
        loop.exec();
    return socket->state() == QAbstractSocket::ConnectedState;
}
