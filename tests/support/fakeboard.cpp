#include "fakeboard.h"

#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"

#include <QTimer>

void FakeBoard::Node::answer(int commandId, const QByteArray &payload, int delayMs)
{
    respond(commandId, [payload, delayMs](const QByteArray &) { return Reply{{payload}, delayMs}; });
}

FakeBoard::FakeBoard(QObject *parent)
    : QObject(parent)
    , mPacket(new Packet(this))
{
    mBoard.firmware = defaultFirmware();
    connect(&mServer, &QTcpServer::newConnection, this, &FakeBoard::onNewConnection);
    connect(mPacket, &Packet::packetReceived, this, &FakeBoard::handlePayload);
    connect(mPacket, &Packet::dataToSend, this, [this](const QByteArray &frame) {
        if (mSocket && mSocket->state() == QAbstractSocket::ConnectedState)
            mSocket->write(frame);
    });
}

FakeBoard::~FakeBoard() = default;

bool FakeBoard::listen()
{
    return mServer.listen(QHostAddress::LocalHost);
}

quint16 FakeBoard::port() const
{
    return mServer.serverPort();
}

FakeBoard::Node &FakeBoard::canNode(int id)
{
    auto it = mCanNodes.find(id);
    if (it == mCanNodes.end()) {
        it = mCanNodes.insert(id, Node{});
        it->firmware = defaultFirmware();
        it->firmware.uuid[11] = char(id);
    }
    return *it;
}

void FakeBoard::dropConnection()
{
    if (mSocket)
        mSocket->abort();
}

bool FakeBoard::isConnected() const
{
    return mSocket && mSocket->state() == QAbstractSocket::ConnectedState;
}

int FakeBoard::receivedCount(int commandId) const
{
    int count = 0;
    for (const QByteArray &payload : received) {
        if (!payload.isEmpty() && quint8(payload.at(0)) == commandId)
            ++count;
    }
    return count;
}

FW_RX_PARAMS FakeBoard::defaultFirmware()
{
    FW_RX_PARAMS fw;
    fw.major = 7;
    fw.minor = 1;
    fw.hw = QStringLiteral("FAKE75");
    fw.uuid = QByteArray::fromHex("0a1b2c3d4e5f60718293a4b5");
    fw.fwName = QStringLiteral("fake");
    return fw;
}

QByteArray FakeBoard::fwVersionPayload(const FW_RX_PARAMS &fw)
{
    VByteArray p;
    p.vbAppendUint8(COMM_GET_FW_VERSION);
    p.vbAppendInt8(qint8(fw.major));
    p.vbAppendInt8(qint8(fw.minor));
    p.vbAppendString(fw.hw);
    p.append(fw.uuid.left(12).leftJustified(12, '\0'));
    p.vbAppendInt8(fw.isPaired ? 1 : 0);
    p.vbAppendInt8(qint8(fw.isTestFw));
    p.vbAppendInt8(qint8(fw.hwType));
    p.vbAppendInt8(qint8(fw.customConfigNum));
    p.vbAppendInt8(fw.extraFlag ? 1 : 0);
    p.vbAppendInt8(fw.hasQmlHw ? (fw.qmlHwFullscreen ? 2 : 1) : 0);
    p.vbAppendInt8(fw.hasQmlApp ? (fw.qmlAppFullscreen ? 2 : 1) : 0);
    p.vbAppendUint8((fw.nrfNameSupported ? 1 : 0) | (fw.nrfPinSupported ? 2 : 0));
    p.vbAppendString(fw.fwName);
    p.vbAppendUint32(fw.hwConfCrc);
    return p;
}

void FakeBoard::sendPayload(const QByteArray &payload)
{
    mPacket->sendPacket(payload);
}

void FakeBoard::onNewConnection()
{
    QTcpSocket *socket = mServer.nextPendingConnection();
    if (mSocket)
        mSocket->abort();
    mSocket = socket;
    mPacket->resetState();
    loginLine.clear();
    rawReceived.clear();
    connect(socket, &QTcpSocket::readyRead, this, &FakeBoard::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        socket->deleteLater();
        if (socket == mSocket)
            Q_EMIT clientDisconnected();
    });
    Q_EMIT clientConnected();
}

void FakeBoard::onReadyRead()
{
    if (!mSocket)
        return;
    rawReceived += mSocket->peek(mSocket->bytesAvailable());
    if (expectLoginLine && !loginLine.endsWith('\n')) {
        while (mSocket->bytesAvailable() > 0 && !loginLine.endsWith('\n')) {
            char c;
            mSocket->getChar(&c);
            loginLine.append(c);
        }
        if (!loginLine.endsWith('\n'))
            return;
    }
    mPacket->processData(mSocket->readAll());
}

FakeBoard::Reply FakeBoard::replyOf(Node &node, const QByteArray &request) const
{
    const int id = quint8(request.at(0));
    const auto responder = node.responders.constFind(id);
    if (responder != node.responders.constEnd())
        return (*responder)(request);

    switch (id) {
    case COMM_GET_FW_VERSION:
        return Reply{{fwVersionPayload(node.firmware)}};
    case COMM_PING_CAN: {
        QByteArray ids(1, char(COMM_PING_CAN));
        for (auto it = mCanNodes.cbegin(); it != mCanNodes.cend(); ++it)
            ids.append(char(it.key()));
        return Reply{{ids}};
    }
    case COMM_TERMINAL_CMD:
    case COMM_LISP_REPL_CMD: {
        VByteArray text(request.mid(1));
        const QString command = text.vbPopFrontString();
        const QString line = replLines.value(command, defaultReplLine);
        if (line.isEmpty())
            return {};
        VByteArray answer;
        answer.vbAppendUint8(id == COMM_TERMINAL_CMD ? COMM_PRINT : COMM_LISP_PRINT);
        answer.append(line.toUtf8());
        return Reply{{answer}};
    }
    default:
        return {};
    }
}

void FakeBoard::handlePayload(const QByteArray &payload)
{
    received.append(payload);
    Q_EMIT payloadReceived(payload);

    // Unwrap CAN forwarding: [34, id, inner...] goes to the node with that id.
    Node *node = &mBoard;
    QByteArray request = payload;
    while (request.size() >= 2 && quint8(request.at(0)) == COMM_FORWARD_CAN) {
        const int id = quint8(request.at(1));
        auto it = mCanNodes.find(id);
        if (it == mCanNodes.end())
            return; // nobody on the bus with that id
        node = &*it;
        request = request.mid(2);
    }
    if (request.isEmpty() || (request.size() == 1 && quint8(request.at(0)) == COMM_FORWARD_CAN))
        return;
    deliver(replyOf(*node, request));
}

void FakeBoard::deliver(const Reply &reply)
{
    if (reply.payloads.isEmpty())
        return;
    // Never answer inside the request's own call stack.
    QTimer::singleShot(reply.delayMs, this, [this, payloads = reply.payloads] {
        for (const QByteArray &p : payloads)
            sendPayload(p);
    });
}
