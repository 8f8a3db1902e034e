#include "broadcastlistener.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

BroadcastListener::BroadcastListener(QObject *parent)
    : QObject(parent)
{
}

bool BroadcastListener::startServerBroadcast(int port)
{
    stopServer();
    if (port < 1 || port > 65535)
        return false;
    mSocket = new QUdpSocket(this);
    if (!mSocket->bind(QHostAddress::AnyIPv4, quint16(port),
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qWarning() << "broadcast listener: cannot listen on port" << port << mSocket->errorString();
        stopServer();
        return false;
    }
    connect(mSocket, &QUdpSocket::readyRead, this, &BroadcastListener::readPending);
    return true;
}

void BroadcastListener::stopServer()
{
    if (!mSocket)
        return;
    mSocket->close();
    mSocket->deleteLater();
    mSocket = nullptr;
}

bool BroadcastListener::isServerRunning() const
{
    return mSocket != nullptr;
}

void BroadcastListener::readPending()
{
    while (mSocket && mSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = mSocket->receiveDatagram();
        if (datagram.isValid())
            Q_EMIT dataRx(datagram.data());
    }
}
