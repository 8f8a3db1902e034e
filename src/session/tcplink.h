#ifndef BRINDLOW_SESSION_TCPLINK_H
#define BRINDLOW_SESSION_TCPLINK_H

#include "link.h"

#include <QTcpSocket>

// A TCP connection to a controller bridge, or to a plain TCP hub that joins
// this tool to a board: then the first line sent is "RUXOTOOL:<id>:<password>".
class TcpLink : public Link
{
    Q_OBJECT

public:
    explicit TcpLink(QObject *parent = nullptr);

    // Starts a direct connection. Host names are looked up without blocking.
    void open(const QString &server, quint16 port);
    // Starts a hub connection. Refuses (returns false, emits failed) an id or
    // password that would change the login line.
    bool openHub(const QString &server, quint16 port, const QString &id, const QString &password);

    // Empty when `id` and `password` can go into the hub's login line, else
    // the reason they cannot.
    static QString hubCredentialError(const QString &id, const QString &password);

    bool isHub() const { return !mHubId.isEmpty(); }
    QString server() const { return mServer; }
    quint16 port() const { return mPort; }

    Kind kind() const override { return isHub() ? KindTcpHub : KindTcp; }
    bool isUp() const override { return mUp; }
    void write(const QByteArray &frame) override;
    void close() override;
    void poll() override;
    QString description() const override;

private:
    void connectSocket();
    void onConnected();
    void onDisconnected();
    void onError();

    QTcpSocket mSocket;
    QString mServer;
    quint16 mPort = 0;
    QString mHubId;
    QString mHubPassword;
    bool mUp = false;
};

#endif // BRINDLOW_SESSION_TCPLINK_H
