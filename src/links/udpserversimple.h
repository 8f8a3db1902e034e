#ifndef BRINDLOW_LINKS_UDPSERVERSIMPLE_H
#define BRINDLOW_LINKS_UDPSERVERSIMPLE_H

#include "links/bridgeannouncements.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <QVariantList>

#include <functional>

class Packet;
class QTimer;

// A UDP bridge: lends the session's controller link to another tool that
// sends framed payloads as datagrams. The sender of the last datagram is the
// client; replies go to it only. With framing on, complete payloads come out
// of the datagrams through packet() and whatever packet() frames goes back
// to the client.
//
// Bound by startServerBroadcast() it is the connect screen's ear for bridge
// announcements instead: each datagram also feeds the one bounded list of
// announced bridges (see BridgeAnnouncements).
class UdpServerSimple : public QObject
{
    Q_OBJECT
    // The bridges heard announcing within the last five seconds: {name, addr,
    // port} each, in the order first heard.
    Q_PROPERTY(QVariantList bridges READ bridges NOTIFY bridgesChanged)
    // The port bridges announce on (see BridgeAnnouncer::defaultPort).
    Q_PROPERTY(int announcePort READ announcePort CONSTANT)

public:
    static constexpr int sweepIntervalMs = 500;

    using Clock = std::function<qint64()>;

    explicit UdpServerSimple(QObject *parent = nullptr);

    Q_INVOKABLE bool startServer(int port, const QHostAddress &addr = QHostAddress::Any);
    // Binds any address with the port shared, to hear broadcasts.
    Q_INVOKABLE bool startServerBroadcast(int port);
    Q_INVOKABLE void stopServer();
    Q_INVOKABLE bool sendData(const QByteArray &data);
    // Empty before the first start.
    QString errorString() const { return mSocket ? mSocket->errorString() : QString(); }
    Q_INVOKABLE bool isClientConnected() const { return !mClientAddress.isNull(); }
    // "address:port" of the client, empty without one.
    Q_INVOKABLE QString getConnectedClientIp() const;
    Q_INVOKABLE bool isServerRunning() const
    {
        return mSocket && mSocket->state() == QAbstractSocket::BoundState;
    }
    quint16 localPort() const { return mSocket ? mSocket->localPort() : 0; }

    void setUsePacket(bool usePacket) { mUsePacket = usePacket; }
    Packet *packet() const { return mPacket; }

    static int announcePort();
    QVariantList bridges() const { return mAnnouncements.listed(); }
    int bridgeCount() const { return mAnnouncements.count(); }
    // For tests: milliseconds of a monotonic clock; none restores the real one.
    void setClock(Clock clock);

public Q_SLOTS:
    void udpInputDataAvailable();
    void dataToSend(const QByteArray &data);
    // Unlists and forgets silent bridges (every sweepIntervalMs while
    // hearing announcements).
    void sweepAnnouncements();

Q_SIGNALS:
    void dataRx(const QByteArray &data);
    void connectionChanged(bool connected, const QString &address);
    void bridgesChanged();

private:
    bool bind(const QHostAddress &addr, int port, QAbstractSocket::BindMode mode);
    // The socket, made when the server first starts: a bridge never started
    // costs no network stack.
    QUdpSocket &socket();

    QUdpSocket *mSocket = nullptr;
    Packet *mPacket;
    QTimer *mSweep;
    Clock mClock;
    BridgeAnnouncements mAnnouncements;
    QHostAddress mClientAddress;
    quint16 mClientPort = 0;
    bool mUsePacket = false;
    bool mHearsAnnouncements = false;
};

#endif // BRINDLOW_LINKS_UDPSERVERSIMPLE_H
