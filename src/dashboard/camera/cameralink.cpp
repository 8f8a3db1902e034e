/*
 * Wraps a QTcpSocket as a camera link whose loss is reported at most once per attempt. open()
 * resets the flags and connects, onConnected() lets writes through, and both socket failure paths
 * meet in end(), where mEnded stops repeats.
 */
#include "cameralink.h"

#include <QTcpSocket>

CameraTcpLink::CameraTcpLink(const QString &host, int port, QObject *parent)
    : CameraLink(parent)
    , mHost(host)
    , mPort(port)
    , mSocket(new QTcpSocket(this))
{
    connect(mSocket, &QTcpSocket::connected, this, &CameraTcpLink::onConnected);
    connect(mSocket, &QTcpSocket::disconnected, this, &CameraTcpLink::onDisconnected);
    connect(mSocket, &QTcpSocket::errorOccurred, this, &CameraTcpLink::onError);
    connect(mSocket, &QTcpSocket::readyRead, this, [this] { Q_EMIT received(mSocket->readAll()); });
}

CameraTcpLink::~CameraTcpLink()
{
    mSocket->disconnect(this);
    mSocket->abort();
}

void CameraTcpLink::open()
{
    mOpen = false;
    mEnded = false;
    mSocket->abort();
    mSocket->connectToHost(mHost, quint16(mPort));
}

void CameraTcpLink::close()
{
    // Set before the socket is touched, so the disconnected signal it causes is swallowed by
    // end().
    mEnded = true;
    mOpen = false;
    mSocket->flush();
    mSocket->disconnectFromHost();
}

void CameraTcpLink::write(const QByteArray &bytes)
{
    if (mOpen)
        mSocket->write(bytes);
}

void CameraTcpLink::onConnected()
{
    if (mEnded)
        return;
    mOpen = true;
    mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Q_EMIT opened();
}

void CameraTcpLink::onDisconnected()
{
    end(tr("The camera board closed the connection."));
}

void CameraTcpLink::onError()
{
    end(mOpen ? tr("The camera board closed the connection.")
              : tr("Could not reach the camera at %1: %2").arg(mHost, mSocket->errorString()));
}

void CameraTcpLink::end(const QString &why)
{
    // A remote close raises both errorOccurred and disconnected; the first one through sets mEnded
    // and the second stops here.
    if (mEnded)
        return;
    mEnded = true;
    mOpen = false;
    Q_EMIT closed(why);
}
