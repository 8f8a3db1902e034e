#ifndef BRINDLOW_APP_BROADCASTLISTENER_H
#define BRINDLOW_APP_BROADCASTLISTENER_H

#include <QObject>

class QUdpSocket;

// Receives the datagrams controller bridges broadcast to announce
// themselves, for the connect screen. Several listeners (and other programs)
// may share the port.
class BroadcastListener : public QObject
{
    Q_OBJECT

public:
    explicit BroadcastListener(QObject *parent = nullptr);

    Q_INVOKABLE bool startServerBroadcast(int port);
    Q_INVOKABLE void stopServer();
    Q_INVOKABLE bool isServerRunning() const;

Q_SIGNALS:
    void dataRx(const QByteArray &data);

private:
    void readPending();

    QUdpSocket *mSocket = nullptr;
};

#endif // BRINDLOW_APP_BROADCASTLISTENER_H
