#ifndef BRINDLOW_BENCH_VIRTUALPEER_H
#define BRINDLOW_BENCH_VIRTUALPEER_H

// The simulated controller served on a loopback TCP port in a process of its
// own (the benchmark program started again with "--peer"), so that neither
// client of a transfer benchmark shares its thread with the peer.
#include "benchhome.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "virtual/virtualruxo.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace virtualpeer {

// One simulated controller per client connection.
class TcpPeer : public QObject
{
public:
    TcpPeer()
    {
        mServer.listen(QHostAddress::LocalHost);
        QObject::connect(&mServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = mServer.nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto *ruxo = new VirtualRuxo(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, ruxo,
                             [ruxo, socket] { ruxo->processData(socket->readAll()); });
            QObject::connect(ruxo, &VirtualRuxo::dataToSend, socket,
                             [socket](const QByteArray &frame) { socket->write(frame); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    quint16 port() const { return mServer.serverPort(); }

private:
    QTcpServer mServer;
};

// The peer process, started once: it prints its port and serves until the
// benchmark ends.
class PeerProcess
{
public:
    PeerProcess()
    {
        mProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
        if (mProcess.waitForReadyRead(10000))
            mPort = quint16(mProcess.readLine().trimmed().toUInt());
    }
    ~PeerProcess()
    {
        mProcess.kill();
        mProcess.waitForFinished();
    }
    quint16 port() const { return mPort; }

private:
    QProcess mProcess;
    quint16 mPort = 0;
};

inline PeerProcess &peerProcess()
{
    static PeerProcess peer;
    return peer;
}

// In the peer process: serves and returns the exit code; -1 otherwise.
inline int servePeerIfAsked(QCoreApplication &app, int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--peer") != 0)
        return -1;
    TcpPeer peer;
    std::printf("%u\n", unsigned(peer.port()));
    std::fflush(stdout);
    return app.exec();
}

// Runs a Python client of the peer (`script` PORT SIZE) to its end and
// returns its "name=seconds" fields by name; empty when it failed.
inline QHash<QByteArray, double> runClient(const QString &script, quint16 port, qint64 size)
{
    QProcess client;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    client.start(QStringLiteral("/usr/bin/python3"), {script, QString::number(port), QString::number(size)});
    loop.exec();
    QHash<QByteArray, double> fields;
    if (client.exitCode() != 0)
        return fields;
    for (const QByteArray &field : client.readAllStandardOutput().trimmed().split(' ')) {
        const qsizetype eq = field.indexOf('=');
        if (eq > 0)
            fields.insert(field.left(eq), field.mid(eq + 1).toDouble());
    }
    return fields;
}

// Connects a session to the peer; false when no handshake came.
inline bool connectSession(RuxoInterface &ruxo, quint16 port)
{
    ruxo.parameterSets()->configLoadLatest();
    ruxo.connectTcp(QStringLiteral("127.0.0.1"), port);
    return QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000);
}

// The main function of a benchmark with a peer process, in a home of its
// own (the session stores its settings).
inline int benchMain(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    QCoreApplication app(argc, argv);
    if (const int peerExit = servePeerIfAsked(app, argc, argv); peerExit >= 0)
        return peerExit;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace virtualpeer

#endif // BRINDLOW_BENCH_VIRTUALPEER_H
