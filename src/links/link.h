#ifndef BRINDLOW_LINKS_LINK_H
#define BRINDLOW_LINKS_LINK_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSettings;

// One way to reach a controller (TCP, plain TCP hub, UDP, the simulated
// controller, ...). The session writes whole frames to the open link and
// feeds what the link receives into its framer; it never needs to know which
// kind of link it talks to. Each kind remembers its own target (host, port,
// ...) under its own keys of the settings store and can open it again.
class Link : public QObject
{
    Q_OBJECT

public:
    // Connection kinds as stored in "connection_type".
    enum Kind {
        KindNone = 0,
        KindSerial = 1, // stored by builds with serial ports, never opened here
        KindCanBus = 2, // stored by builds with CAN-bus adapters, never opened here
        KindTcp = 3,
        KindBle = 4,
        KindUdp = 5,
        KindTcpHub = 6,
        KindRelayHub = 7,
        KindVirtual = 8,
    };
    Q_ENUM(Kind)

    // Where a controller bridge listens unless told otherwise (TCP and UDP).
    static constexpr quint16 defaultBridgePort = 65102;

    using QObject::QObject;

    virtual Kind kind() const = 0;
    // True while frames written to the link can reach a controller.
    virtual bool isUp() const = 0;
    virtual void write(const QByteArray &frame) = 0;
    // Frames meant to travel together, in order. A link that carries a byte
    // stream hands them over in one go; others (one datagram per frame)
    // write each as it is.
    virtual void writeFrames(const QList<QByteArray> &frames)
    {
        for (const QByteArray &frame : frames)
            write(frame);
    }
    virtual void close() = 0;
    // Reads input the link has buffered but not signalled yet (a socket does
    // not signal ready-read again while a nested event loop runs inside its
    // handler). Most links have nothing to do.
    virtual void poll() {}
    // The user-visible text naming the link, e.g. "Connected (TCP) to host:port".
    virtual QString description() const = 0;

    // The target the link opens again, read from and written to the
    // settings store under the kind's own keys. A link without a target
    // keeps nothing.
    virtual void readTarget(const QSettings &store) { Q_UNUSED(store) }
    virtual void writeTarget(QSettings &store) const { Q_UNUSED(store) }
    // Starts opening the link to its target; false when it cannot.
    virtual bool reopen() = 0;

protected:
    // A port of a stored target: `fallback` when the key holds no port.
    static quint16 storedPort(const QSettings &store, const QString &key, quint16 fallback);

Q_SIGNALS:
    void bytesReceived(const QByteArray &bytes);
    // The link came up: frames written from now on reach the peer.
    void opened();
    // The link went down by itself or through close().
    void closed();
    // A failure of the link, as a user-visible text.
    void failed(const QString &message);
};

#endif // BRINDLOW_LINKS_LINK_H
