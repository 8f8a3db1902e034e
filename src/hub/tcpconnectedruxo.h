#ifndef BRINDLOW_HUB_TCPCONNECTEDRUXO_H
#define BRINDLOW_HUB_TCPCONNECTEDRUXO_H

#include <QObject>
#include <QPointer>
#include <QString>

#include <QTcpSocket>

// One board registered at the plain TCP hub, and the tool attached to it.
// It forwards bytes both ways without looking into them, and bounds what it
// holds: a side is not read while the other side has more than
// maxQueuedBytes waiting to be sent, so a slow reader slows its writer down
// through TCP instead of filling the hub's memory.
//
// The record owns both sockets: destroying it closes them and deletes them
// later.
class TcpConnectedRuxo : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 maxQueuedBytes = 1024 * 1024;
    // What Qt reads ahead from the kernel for one forwarding socket.
    static constexpr qint64 readAheadBytes = 64 * 1024;

    TcpConnectedRuxo(const QString &uuid, const QString &password, QTcpSocket *board,
                     QObject *parent = nullptr);
    ~TcpConnectedRuxo() override;

    QString uuid() const { return mUuid; }
    QString password() const { return mPassword; }
    QTcpSocket *board() const { return mBoard; }
    QTcpSocket *tool() const { return mTool; }

    // Attaches `tool`, closing and replacing a tool attached before. Bytes
    // the tool sent after its line are forwarded at once.
    void attachTool(QTcpSocket *tool);

Q_SIGNALS:
    // The board's socket disconnected.
    void boardDisconnected();

private:
    void forwardFromBoard();
    void forwardFromTool();
    static void pump(QTcpSocket *from, QTcpSocket *to);
    static void closeLater(QTcpSocket *socket);

    const QString mUuid;
    const QString mPassword;
    QPointer<QTcpSocket> mBoard;
    QPointer<QTcpSocket> mTool;
};

#endif // BRINDLOW_HUB_TCPCONNECTEDRUXO_H
