#ifndef BRINDLOW_LINKS_UDPLINK_H
#define BRINDLOW_LINKS_UDPLINK_H

#include "link.h"

#include <QHostAddress>
#include <QUdpSocket>

// Datagrams to a controller bridge. The link is up as soon as its target is
// set; the socket is made and binds on the first datagram sent. Only datagrams from the
// target's address and port are taken as controller input. The target is
// kept under "udp_server" (an address text) and "udp_port".
class UdpLink : public Link
{
    Q_OBJECT

public:
    explicit UdpLink(QObject *parent = nullptr);

    void open(const QHostAddress &address, quint16 port);

    QHostAddress address() const { return mAddress; }
    quint16 port() const { return mPort; }

    Kind kind() const override { return KindUdp; }
    bool isUp() const override { return mUp; }
    void write(const QByteArray &frame) override;
    void close() override;
    QString description() const override;
    void readTarget(const QSettings &store) override;
    void writeTarget(QSettings &store) const override;
    bool reopen() override;

private:
    void readDatagrams();
    void onError();
    bool fromTarget(const QHostAddress &sender, quint16 senderPort) const;
    // The socket, made on first use: an idle link costs no network stack.
    QUdpSocket &socket();

    QUdpSocket *mSocket = nullptr;
    QHostAddress mAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    quint16 mPort = defaultBridgePort;
    bool mUp = false;
};

#endif // BRINDLOW_LINKS_UDPLINK_H
