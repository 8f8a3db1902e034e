#ifndef BRINDLOW_SESSION_LINK_H
#define BRINDLOW_SESSION_LINK_H

#include <QByteArray>
#include <QObject>
#include <QString>

// One way to reach a controller (TCP, plain TCP hub, UDP, the simulated
// controller, ...). The session writes whole frames to the open link and
// feeds what the link receives into its framer; it never needs to know which
// kind of link it talks to.
class Link : public QObject
{
    Q_OBJECT

public:
    // Connection kinds as stored in "connection_type".
    enum Kind {
        KindNone = 0,
        KindTcp = 3,
        KindBle = 4,
        KindUdp = 5,
        KindTcpHub = 6,
        KindRelayHub = 7,
        KindVirtual = 8,
    };

    using QObject::QObject;

    virtual Kind kind() const = 0;
    // True while frames written to the link can reach a controller.
    virtual bool isUp() const = 0;
    virtual void write(const QByteArray &frame) = 0;
    virtual void close() = 0;
    // Reads input the link has buffered but not signalled yet (a socket does
    // not signal ready-read again while a nested event loop runs inside its
    // handler). Most links have nothing to do.
    virtual void poll() {}
    // The user-visible text naming the link, e.g. "Connected (TCP) to host:port".
    virtual QString description() const = 0;

Q_SIGNALS:
    void bytesReceived(const QByteArray &bytes);
    // The link came up: frames written from now on reach the peer.
    void opened();
    // The link went down by itself or through close().
    void closed();
    // A failure of the link, as a user-visible text.
    void failed(const QString &message);
};

// The link to the controller simulated inside the application. It opens
// without a target; the simulated controller lives behind it.
class SimulatedLink : public Link
{
    Q_OBJECT

public:
    using Link::Link;

    Kind kind() const override { return KindVirtual; }
    virtual void open() = 0;
};

#endif // BRINDLOW_SESSION_LINK_H
