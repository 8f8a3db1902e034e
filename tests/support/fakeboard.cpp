/*
 * Acts as a controller, with others behind it on a CAN bus, for a client that connects by TCP or
 * feeds bytes in through processData(). Both ways lead into one Packet, which turns bytes into
 * payloads; handlePayload() logs each payload, finds the addressed node, and replyOf() picks that
 * node's answer. deliver() sends the answer later through the same Packet, whose frames go to the
 * socket, if connected, and out as dataToSend. Scripts live in each node's responders, which take
 * precedence over the built-in answers.
 */
#include "fakeboard.h"

#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"

#include <QTimer>

void FakeBoard::Node::answer(int commandId, const QByteArray &payload, int delayMs)
{
    // The payload is copied into the responder, so each request gets the same bytes. It replaces
    // whatever responder the id had before.
    respond(commandId, [payload, delayMs](const QByteArray &) { return Reply{{payload}, delayMs}; });
}

FakeBoard::ConfigStore &FakeBoard::Node::holdConfigs(const QByteArray &mcBody, const QByteArray &appBody)
{
    // Each call makes a new store and replaces the responders below, so a reference returned by an
    // earlier call no longer affects the answers.
    configs = std::make_shared<ConfigStore>();
    configs->mc = configs->mcStored = configs->mcDefault = mcBody;
    configs->app = configs->appStored = configs->appDefault = appBody;
    // The responders share ownership of the store instead of pointing at the node, so they stay
    // valid when the node is copied; such copies then share one store.
    const std::shared_ptr<ConfigStore> store = configs;

    // A read carries one optional byte: 1 asks for the stored copy.
    const auto reader = [store](int id, QByteArray ConfigStore::*working, QByteArray ConfigStore::*stored) {
        // The member pointers let one lambda serve both configurations. A request of [id] or [id,
        // 0] reads the working copy, [id, 1] the stored one.
        return [store, id, working, stored](const QByteArray &request) {
            const bool wantStored = request.size() >= 2 && request.at(1) == 1;
            return Reply{{QByteArray(1, char(id)) + ((*store).*(wantStored ? stored : working))}};
        };
    };
    respond(COMM_GET_MCCONF, reader(COMM_GET_MCCONF, &ConfigStore::mc, &ConfigStore::mcStored));
    respond(COMM_GET_APPCONF, reader(COMM_GET_APPCONF, &ConfigStore::app, &ConfigStore::appStored));
    respond(COMM_GET_MCCONF_DEFAULT, [store](const QByteArray &) {
        return Reply{{QByteArray(1, char(COMM_GET_MCCONF_DEFAULT)) + store->mcDefault}};
    });
    respond(COMM_GET_APPCONF_DEFAULT, [store](const QByteArray &) {
        return Reply{{QByteArray(1, char(COMM_GET_APPCONF_DEFAULT)) + store->appDefault}};
    });
    // Runs after the write has been applied and counted, so with silentOnWrites the new
    // configuration is held although the client gets no reply.
    const auto ack = [store](int id) {
        return store->silentOnWrites ? Reply{} : Reply{{QByteArray(1, char(id))}};
    };
    respond(COMM_SET_MCCONF, [store, ack](const QByteArray &request) {
        store->mc = store->mcStored = request.mid(1);
        ++store->mcWrites;
        return ack(COMM_SET_MCCONF);
    });
    respond(COMM_SET_APPCONF, [store, ack](const QByteArray &request) {
        store->app = store->appStored = request.mid(1);
        ++store->appWrites;
        return ack(COMM_SET_APPCONF);
    });
    respond(COMM_SET_APPCONF_NO_STORE, [store, ack](const QByteArray &request) {
        // The stored copy stays as it was, so from here a plain read and a read of the stored copy
        // can differ.
        store->app = request.mid(1);
        ++store->appNoStoreWrites;
        return ack(COMM_SET_APPCONF_NO_STORE);
    });
    return *configs;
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
    // Emitted whether or not a socket is connected, which is how frames reach a client that uses
    // no TCP.
    connect(mPacket, &Packet::dataToSend, this, &FakeBoard::dataToSend);
}

FakeBoard::~FakeBoard()
{
    // The connection closes before the board's members go: closing signals
    // `disconnected`, whose handler reads them.
    if (mSocket) {
        // Removes the handlers first, so deleting the socket does not emit clientDisconnected from
        // a board that is being destroyed.
        mSocket->disconnect(this);
        delete mSocket.data();
    }
}

bool FakeBoard::listen()
{
    // No port is given, so the system picks a free one; port() tells which after this succeeds.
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
        // The last of the 12 id bytes becomes the CAN id, which tells nodes apart: node 5 ends in
        // 05 where the board ends in b5.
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
        // The cast matters for ids above 127: 149 is held in a signed char as -107. Forwarded
        // payloads count under COMM_FORWARD_CAN, not under the command inside them.
        if (!payload.isEmpty() && quint8(payload.at(0)) == commandId)
            ++count;
    }
    return count;
}

QStringList FakeBoard::replCommands() const
{
    QStringList texts;
    for (const QByteArray &payload : received) {
        if (payload.isEmpty() || quint8(payload.at(0)) != COMM_LISP_REPL_CMD)
            continue;
        VByteArray text(payload.mid(1));
        texts << text.vbPopFrontString();
    }
    return texts;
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
    // Cut or zero-padded to exactly 12 bytes, because the field has no length of its own and the
    // fields after it would shift.
    p.append(fw.uuid.left(12).leftJustified(12, '\0'));
    p.vbAppendInt8(fw.isPaired ? 1 : 0);
    p.vbAppendInt8(qint8(fw.isTestFw));
    p.vbAppendInt8(qint8(fw.hwType));
    p.vbAppendInt8(qint8(fw.customConfigNum));
    p.vbAppendInt8(fw.extraFlag ? 1 : 0);
    // 0 means no QML, 1 a QML page and 2 a fullscreen one; the fullscreen flag counts only when
    // the page exists.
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

void FakeBoard::sendRaw(const QByteArray &bytes)
{
    if (mSocket && mSocket->state() == QAbstractSocket::ConnectedState)
        mSocket->write(bytes);
    // The bytes bypass Packet, so its dataToSend does not fire and the signal has to be emitted
    // here.
    Q_EMIT dataToSend(bytes);
}

void FakeBoard::processData(const QByteArray &bytes)
{
    mPacket->processData(bytes);
}

void FakeBoard::onNewConnection()
{
    QTcpSocket *socket = mServer.nextPendingConnection();
    // One tool is served at a time. Aborting while mSocket still names the old socket lets its
    // handler pass the check below, so clientDisconnected comes before the new clientConnected.
    if (mSocket)
        mSocket->abort();
    mSocket = socket;
    // Half a frame from the previous tool must not run into the first bytes of this one. The list
    // of received payloads is kept across connections.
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
    // Peeking leaves the bytes for the code below, so the log includes the login line. Both paths
    // below then drain the socket, so no byte is logged twice.
    rawReceived += mSocket->peek(mSocket->bytesAvailable());
    if (expectLoginLine && !loginLine.endsWith('\n')) {
        // Reads byte by byte to stop right after the newline, since framed data may follow in the
        // same segment. A line that arrives in pieces is continued on the next call.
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
    // Looked up before the built-in answers, so a test can replace or silence even the firmware
    // version.
    if (responder != node.responders.constEnd())
        return (*responder)(request);

    switch (id) {
    case COMM_GET_FW_VERSION:
        return Reply{{fwVersionPayload(node.firmware)}};
    case COMM_PING_CAN: {
        QByteArray ids(1, char(COMM_PING_CAN));
        // The map is sorted, so ids come in ascending order: nodes 12 and 3 give [COMM_PING_CAN,
        // 3, 12]. A forwarded ping gets the same list.
        for (auto it = mCanNodes.cbegin(); it != mCanNodes.cend(); ++it)
            ids.append(char(it.key()));
        return Reply{{ids}};
    }
    case COMM_TERMINAL_CMD:
    case COMM_LISP_REPL_CMD: {
        VByteArray text(request.mid(1));
        const QString command = text.vbPopFrontString();
        const QString line = replLines.value(command, defaultReplLine);
        // An empty line means silence, which is also what unknown commands get until a test sets
        // defaultReplLine.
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
    // Prefixes may be nested: [34, 5, 34, 7, 0] reaches node 7 as [0], provided both 5 and 7
    // exist.
    while (request.size() >= 2 && quint8(request.at(0)) == COMM_FORWARD_CAN) {
        const int id = quint8(request.at(1));
        auto it = mCanNodes.find(id);
        if (it == mCanNodes.end())
            return; // nobody on the bus with that id
        node = &*it;
        request = request.mid(2);
    }
    // Drops a prefix with nothing after it; replyOf() reads the first byte unchecked and relies on
    // this.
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
