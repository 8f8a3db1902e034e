#ifndef BRINDLOW_APP_BROADCASTLISTENER_H
#define BRINDLOW_APP_BROADCASTLISTENER_H

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class QTimer;
class QUdpSocket;

// Receives the datagrams controller bridges broadcast to announce
// themselves ("name::address::port"), for the connect screen. Several
// listeners (and other programs) may share the port.
//
// Any host on the network can send to the port, so the listener keeps a
// bounded list: at most maxBridges entries, one per announced address and
// port, each forgotten after forgetAfterMs of silence. A datagram that is
// not a well-formed announcement, or a new bridge while the list is full, is
// dropped. Names are kept as received; they are never interpreted as markup.
class BroadcastListener : public QObject
{
    Q_OBJECT
    // The bridges heard recently: {name, addr, port} each, in the order first heard.
    Q_PROPERTY(QVariantList bridges READ bridges NOTIFY bridgesChanged)

public:
    static constexpr int maxBridges = 64;
    // Far above what a name, an address and a port take.
    static constexpr int maxDatagramSize = 512;
    // Longer than the connect screen lists a silent bridge (5 s, checked every
    // 0.5 s), so the screen never lists one whose place here was given away.
    static constexpr int forgetAfterMs = 6000;
    static constexpr int sweepIntervalMs = 500;

    struct Bridge
    {
        QString name;
        QString address; // as announced
        QHostAddress host;
        int port = 0;
        qint64 lastSeenMs = 0;
    };

    using Clock = std::function<qint64()>;

    explicit BroadcastListener(QObject *parent = nullptr);

    Q_INVOKABLE bool startServerBroadcast(int port);
    Q_INVOKABLE void stopServer();
    Q_INVOKABLE bool isServerRunning() const;

    QVariantList bridges() const;
    int bridgeCount() const { return int(mBridges.size()); }

    // For tests: milliseconds of a monotonic clock.
    void setClock(Clock clock) { mClock = std::move(clock); }

    // The announcement a datagram carries, or nothing when it is not one:
    // UTF-8 "name::address::port" with a name free of control characters,
    // an IP address and a port in 1..65535.
    static std::optional<Bridge> parseAnnouncement(const QByteArray &datagram);

public Q_SLOTS:
    // Drops every bridge silent for more than forgetAfterMs.
    void forgetSilentBridges();

Q_SIGNALS:
    // The bytes of each announcement that was taken into the list (a new
    // bridge, or one already listed announcing again).
    void dataRx(const QByteArray &data);
    void bridgesChanged();

private:
    void readPending();
    bool take(const QByteArray &datagram);

    QUdpSocket *mSocket = nullptr;
    QTimer *mSweep = nullptr;
    Clock mClock;
    // In the order first heard; short enough to search.
    QList<Bridge> mBridges;
    bool mFullReported = false;
};

#endif // BRINDLOW_APP_BROADCASTLISTENER_H
