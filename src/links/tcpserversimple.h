#ifndef BRINDLOW_LINKS_TCPSERVERSIMPLE_H
#define BRINDLOW_LINKS_TCPSERVERSIMPLE_H

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class Packet;

// A TCP bridge: lends the session's controller link to one other tool at a
// time, or instead joins a plain TCP hub as a board (the hub then is the
// client). A second tool that connects while one is served is closed at
// once. With framing on, complete payloads come out of the client's stream
// through packet() and whatever packet() frames goes back to the client.
//
// The bridge carries no authentication: while it listens, any device that
// reaches the port reaches the controller.
class TcpServerSimple : public QObject
{
    Q_OBJECT

public:
    // The whole budget of connectToHub(): name lookup and connection.
    static constexpr int hubConnectTimeoutMs = 3000;

    explicit TcpServerSimple(QObject *parent = nullptr);
    ~TcpServerSimple() override;

    // Listens on `port` (0: one the system picks); a running server is
    // closed first. The last port becomes the port given, or the one
    // actually bound when 0 was given and listening succeeded.
    Q_INVOKABLE bool startServer(int port, const QHostAddress &addr = QHostAddress::Any);
    // Joins the plain TCP hub at server and port as board `id`: connects,
    // then sends the line "RUXO:<id>:<pass>\n". Stops listening first. Runs
    // the event loop while it waits, at most hubConnectTimeoutMs; false
    // when no connection was made in time or the id or password would change
    // the line (see hubError()).
    Q_INVOKABLE bool connectToHub(const QString &server, int port, const QString &id, const QString &pass);
    // Stops listening and drops the client.
    Q_INVOKABLE void stopServer();
    Q_INVOKABLE bool sendData(const QByteArray &data);
    Q_INVOKABLE QString errorString() const { return mServer ? mServer->errorString() : QString(); }
    Q_INVOKABLE bool isClientConnected() const { return mClient != nullptr; }
    // The client's address without its port; empty without a client.
    Q_INVOKABLE QString getConnectedClientIp() const;
    Q_INVOKABLE bool isServerRunning() const { return mServer && mServer->isListening(); }

    void setUsePacket(bool usePacket) { mUsePacket = usePacket; }
    Packet *packet() const { return mPacket; }
    int lastPort() const { return mLastPort; }
    // Why the last connectToHub() failed, as a user-visible text.
    QString hubError() const { return mHubError; }

public Q_SLOTS:
    void newTcpConnection();
    void tcpInputDisconnected();
    void tcpInputDataAvailable();
    void tcpInputError(QAbstractSocket::SocketError socketError);
    void dataToSend(const QByteArray &data);

Q_SIGNALS:
    // Every chunk read from the client, before framing.
    void dataRx(const QByteArray &data);
    void connectionChanged(bool connected, const QString &address);

private:
    void adoptClient(QTcpSocket *client);
    // Forgets the client, reporting its loss.
    void dropClient();
    // The listening socket, made when the bridge first starts: a bridge
    // never started costs no network stack.
    QTcpServer &server();

    QTcpServer *mServer = nullptr;
    QPointer<QTcpSocket> mClient;
    Packet *mPacket;
    bool mUsePacket = false;
    int mLastPort = -1;
    QString mHubError;
};

#endif // BRINDLOW_LINKS_TCPSERVERSIMPLE_H
