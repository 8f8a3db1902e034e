#include "tcpconnectedruxo.h"

#include "hub/hublog.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

bool isOpen(const QTcpSocket *socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

} // namespace

TcpConnectedRuxo::TcpConnectedRuxo(const QString &uuid, const QString &password, QTcpSocket *board,
                                   QObject *parent)
    : QObject(parent)
    , mUuid(uuid)
    , mPassword(password)
    , mBoard(board)
{
    board->setReadBufferSize(readAheadBytes);
    connect(board, &QTcpSocket::readyRead, this, &TcpConnectedRuxo::forwardFromBoard);
    // The board's queue drained: the tool may be read again.
    connect(board, &QTcpSocket::bytesWritten, this, &TcpConnectedRuxo::forwardFromTool);
    connect(board, &QTcpSocket::disconnected, this, &TcpConnectedRuxo::boardDisconnected);
    // Bytes that followed the board's line are handled like any others.
    forwardFromBoard();
}

TcpConnectedRuxo::~TcpConnectedRuxo()
{
    // Closing emits disconnected(): nothing of this record may answer it.
    if (mTool)
        disconnect(mTool, nullptr, this, nullptr);
    if (mBoard)
        disconnect(mBoard, nullptr, this, nullptr);
    closeLater(mTool);
    closeLater(mBoard);
}

void TcpConnectedRuxo::attachTool(QTcpSocket *tool)
{
    if (mTool) {
        disconnect(mTool, nullptr, this, nullptr);
        closeLater(mTool);
    }
    mTool = tool;
    tool->setReadBufferSize(readAheadBytes);
    connect(tool, &QTcpSocket::readyRead, this, &TcpConnectedRuxo::forwardFromTool);
    connect(tool, &QTcpSocket::bytesWritten, this, &TcpConnectedRuxo::forwardFromBoard);
    connect(tool, &QTcpSocket::disconnected, this,
            [this] { qCDebug(lcHub).noquote() << "Brindlow Tool disconnected from" << mUuid; });
    forwardFromTool();
}

void TcpConnectedRuxo::forwardFromBoard()
{
    if (!mBoard)
        return;
    if (isOpen(mTool)) {
        pump(mBoard, mTool);
        return;
    }
    // Nobody listens: what the board sends now is of no use to a tool that
    // attaches later, and keeping it would grow without bound.
    mBoard->readAll();
}

void TcpConnectedRuxo::forwardFromTool()
{
    if (!mTool)
        return;
    if (isOpen(mBoard))
        pump(mTool, mBoard);
    else
        mTool->readAll();
}

void TcpConnectedRuxo::pump(QTcpSocket *from, QTcpSocket *to)
{
    // Reading stops while `to` has a full queue; its bytesWritten resumes it.
    // What stays unread in `from` waits in the kernel and slows its sender.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < maxQueuedBytes) {
        const qint64 room = maxQueuedBytes - to->bytesToWrite();
        const QByteArray chunk = from->read(std::min({from->bytesAvailable(), room, readAheadBytes}));
        if (chunk.isEmpty())
            break;
        to->write(chunk);
    }
}

void TcpConnectedRuxo::closeLater(QTcpSocket *socket)
{
    if (!socket)
        return;
    socket->close();
    socket->deleteLater();
}
