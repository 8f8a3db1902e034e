#include "tcphub.h"

#include "hub/hublog.h"
#include "hub/tcpconnectedruxo.h"
#include "links/hostconnect.h"
#include "protocol/datatypes.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether two passwords are the same, in a time that tells nothing of where
// they differ or how long the registered one is: each is hashed, and the
// digests are compared byte by byte to their end.
bool samePassword(const QString &offered, const QString &registered)
{
    const auto digest = [](const QString &text) {
        return QCryptographicHash::hash(
            QByteArray::fromRawData(reinterpret_cast<const char *>(text.utf16()), text.size() * 2),
            QCryptographicHash::Sha256);
    };
    const QByteArray a = digest(offered);
    const QByteArray b = digest(registered);
    unsigned difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= unsigned(uchar(a.at(i)) ^ uchar(b.at(i)));
    return difference == 0;
}

// Runs a nested event loop until what arrived on `socket` makes `done` hold,
// or the time runs out.
bool waitForAnswer(QTcpSocket &socket, int timeoutMs, const std::function<bool()> &done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    return done();
}

} // namespace

TcpHub::TcpHub(QObject *parent)
    : QObject(parent)
    , mServer(new QTcpServer(this))
    , mWaitTimer(new QTimer(this))
    , mNow(&steadyNowMs)
{
    connect(mServer, &QTcpServer::newConnection, this, &TcpHub::newTcpHubConnection);
    mWaitTimer->setObjectName(QStringLiteral("passwordWaitTimer"));
    mWaitTimer->setSingleShot(true);
    mWaitTimer->setTimerType(Qt::PreciseTimer);
    connect(mWaitTimer, &QTimer::timeout, this, &TcpHub::runDueWaits);
}

TcpHub::~TcpHub()
{
    // Each record closes its board's and its tool's socket.
    const auto boards = mBoards;
    mBoards.clear();
    for (const QPointer<TcpConnectedRuxo> &board : boards)
        delete board.data();
}

bool TcpHub::start(int port, const QHostAddress &address)
{
    if (port < 0 || port > 65535)
        return false;
    if (mServer->isListening())
        mServer->close();
    return mServer->listen(address, quint16(port));
}

bool TcpHub::start(int port)
{
    return start(port, QHostAddress::Any);
}

int TcpHub::serverPort() const
{
    return mServer->isListening() ? mServer->serverPort() : 0;
}

void TcpHub::newTcpHubConnection()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // One byte more than a line may hold tells an over-long line; the
        // rest waits in the kernel until the line has been handled.
        socket->setReadBufferSize(maxLineLength + 1);

        auto *timer = new QTimer(socket);
        timer->setObjectName(QStringLiteral("connectStringTimer"));
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, socket, [socket] {
            qCWarning(lcHub) << "Waiting for connect string timed out";
            closeLater(socket);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readConnectString(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, [socket] {
            if (socket->findChild<QTimer *>(QStringLiteral("connectStringTimer")))
                socket->deleteLater();
        });
        timer->start(connectStringTimeoutMs);
        readConnectString(socket);
    }
}

void TcpHub::readConnectString(QTcpSocket *socket)
{
    auto *timer = socket->findChild<QTimer *>(QStringLiteral("connectStringTimer"));
    if (!timer)
        return;
    QByteArray line;
    if (socket->canReadLine()) {
        line = socket->readLine();
        line.chop(1);
    } else if (socket->bytesAvailable() > maxLineLength) {
        qCWarning(lcHub) << "Connect string longer than" << maxLineLength << "bytes";
        delete timer;
        closeLater(socket);
        return;
    } else {
        return;
    }

    // The handshake is over: from here the socket belongs to a record, or
    // is closed.
    delete timer;
    disconnect(socket, nullptr, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
    socket->setReadBufferSize(0);
    handleConnectString(socket, line);
}

void TcpHub::handleConnectString(QTcpSocket *socket, const QByteArray &line)
{
    const QStringList tokens = QString::fromUtf8(line).split(u':');
    // The third field on is a password: only the type and the id of a line
    // reach the log.
    const auto logInvalid = [&tokens](const char *what) {
        qCWarning(lcHub) << what << "type" << tokens.value(0) << "id" << tokens.value(1) << "fields"
                         << tokens.size();
    };
    if (tokens.size() != 3) {
        logInvalid("Invalid connect string, not 3 tokens:");
        closeLater(socket);
        return;
    }
    const auto normalised = [](QString field) { return field.remove(u' ').toUpper(); };
    const QString type = normalised(tokens.at(0));
    const QString uuid = normalised(tokens.at(1));
    const QString &password = tokens.at(2);

    if (uuid.size() <= 2) {
        qCWarning(lcHub) << "Too short UUID";
        closeLater(socket);
    } else if (type == QLatin1String("RUXO")) {
        registerBoard(socket, uuid, password);
    } else if (type == QLatin1String("RUXOTOOL")) {
        attachTool(socket, uuid, password);
    } else if (type == QLatin1String("PING")) {
        socket->write(mBoards.value(uuid) ? "PONG\n" : "NULL\n");
        socket->flush();
        closeLater(socket);
    } else {
        logInvalid("Invalid connect string:");
        closeLater(socket);
    }
}

void TcpHub::registerBoard(QTcpSocket *socket, const QString &uuid, const QString &password)
{
    // A board that reconnects replaces its old connection, which may not
    // have noticed yet that it is gone.
    if (TcpConnectedRuxo *old = mBoards.take(uuid)) {
        disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
        if (old->board())
            old->board()->close();
    }

    auto *record = new TcpConnectedRuxo(uuid, password, socket, this);
    mBoards.insert(uuid, record);
    connect(record, &TcpConnectedRuxo::boardDisconnected, this, [this, record, uuid] {
        qCDebug(lcHub).noquote() << QStringLiteral("RUXO with UUID %1 disconnected").arg(uuid);
        if (mBoards.value(uuid) == record)
            mBoards.remove(uuid);
        record->deleteLater();
    });
    qCDebug(lcHub).noquote() << QStringLiteral("RUXO with UUID %1 connected").arg(uuid);
}

void TcpHub::attachTool(QTcpSocket *socket, const QString &uuid, const QString &password)
{
    TcpConnectedRuxo *record = mBoards.value(uuid);
    if (!record) {
        qCWarning(lcHub).noquote() << QStringLiteral("No RUXO with UUID %1 found").arg(uuid);
        closeLater(socket);
        return;
    }
    const QString source = TcpHubThrottle::sourceOf(socket->peerAddress());
    const qint64 now = mNow();
    const qint64 comparable = mThrottle.comparableAt(source, uuid, now);
    if (comparable > now) {
        wait({socket, source, uuid, password, comparable, false});
        return;
    }
    if (!samePassword(password, record->password())) {
        // Neither password reaches the log.
        qCWarning(lcHub).noquote() << "Invalid password for UUID" << uuid;
        wait({socket, source, uuid, QString(), mThrottle.wrong(source, uuid, now), true});
        return;
    }
    mThrottle.right(source, uuid);
    record->attachTool(socket);
    qCDebug(lcHub).noquote() << "Brindlow Tool connected to" << uuid;
}

void TcpHub::wait(Waiting waiting)
{
    mWaiting.removeIf([](const Waiting &w) { return !w.socket; });
    const auto fromSource = std::count_if(mWaiting.cbegin(), mWaiting.cend(),
                                          [&](const Waiting &w) { return w.source == waiting.source; });
    if (fromSource >= maxWaitingPerSource || mWaiting.size() >= maxWaiting) {
        // Debug only: a guesser opens connections as fast as it can.
        if (!waiting.refusal)
            qCDebug(lcHub).noquote() << "Too many connections waiting to try a password from"
                                     << waiting.source;
        closeLater(waiting.socket);
        return;
    }
    // A waiting tool has nothing to say yet: no more than a line's worth of
    // what it sends is taken in meanwhile.
    waiting.socket->setReadBufferSize(maxLineLength + 1);
    QTcpSocket *socket = waiting.socket;
    connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
    mWaiting.append(std::move(waiting));
    scheduleWaits();
}

void TcpHub::scheduleWaits()
{
    if (mWaiting.isEmpty()) {
        mWaitTimer->stop();
        return;
    }
    const auto first = std::min_element(mWaiting.cbegin(), mWaiting.cend(),
                                        [](const Waiting &a, const Waiting &b) { return a.dueMs < b.dueMs; });
    mWaitTimer->start(int(std::clamp<qint64>(first->dueMs - mNow(), 0, TcpHubThrottle::maxDelayMs)));
}

void TcpHub::runDueWaits()
{
    const qint64 now = mNow();
    QList<Waiting> due;
    mWaiting.removeIf([&](const Waiting &w) {
        if (w.socket && w.dueMs <= now)
            due.append(w);
        return !w.socket || w.dueMs <= now;
    });
    std::stable_sort(due.begin(), due.end(),
                     [](const Waiting &a, const Waiting &b) { return a.dueMs < b.dueMs; });
    for (const Waiting &w : std::as_const(due)) {
        if (!w.socket)
            continue; // gone while an earlier one was handled
        disconnect(w.socket, nullptr, this, nullptr);
        if (w.refusal || w.socket->state() != QAbstractSocket::ConnectedState)
            closeLater(w.socket);
        else
            attachTool(w.socket, w.uuid, w.password);
    }
    scheduleWaits();
}

void TcpHub::setClock(std::function<qint64()> nowMs)
{
    mNow = nowMs ? std::move(nowMs) : std::function<qint64()>(&steadyNowMs);
}

void TcpHub::closeLater(QTcpSocket *socket)
{
    socket->close();
    socket->deleteLater();
}

bool TcpHub::ping(const QString &server, int port, const QString &id)
{
    // The id goes into a line of the hub's text protocol: nothing in it may
    // end the line or add a field.
    for (const QChar c : id) {
        if (c == u':' || c.category() == QChar::Other_Control)
            return false;
    }

    if (port < 1 || port > 65535)
        return false;

    QTcpSocket socket;
    // One byte more than a line may hold tells an over-long line.
    socket.setReadBufferSize(maxLineLength + 1);
    if (!HostConnect::connectWithin(&socket, server, quint16(port), connectTimeoutMs)) {
        socket.abort();
        return false;
    }

    socket.write(QStringLiteral("PING:%1:0\n").arg(id).toLocal8Bit());
    socket.flush();

    const auto lineOrFull = [&] { return socket.canReadLine() || socket.bytesAvailable() > maxLineLength; };
    waitForAnswer(socket, answerTimeoutMs, lineOrFull);
    const QByteArray line = socket.canReadLine() ? socket.readLine() : QByteArray();
    if (line.isEmpty() && socket.bytesAvailable() > maxLineLength)
        qCWarning(lcHub) << "hub ping: no newline within" << maxLineLength << "bytes from" << server << port;
    socket.abort();
    return line == "PONG\n";
}

void TcpHub::installHubDevicePinger()
{
    TCP_HUB_DEVICE::setPinger(&TcpHub::ping);
}
