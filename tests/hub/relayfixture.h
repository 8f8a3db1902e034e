/*
 * Starts the two outside processes the hub tests talk to, a transit relay on loopback and a Python
 * board that joins it, and stops them again. A test builds the relay, waits with waitListening(),
 * then gives port() to a board. What the board prints is collected in `lines` while the event loop
 * runs, and waitForLine() and count() read it from there. The destructors kill the processes, so
 * both objects must outlive the connection under test.
 */
#ifndef BRINDLOW_TESTS_HUB_RELAYFIXTURE_H
#define BRINDLOW_TESTS_HUB_RELAYFIXTURE_H

#include "hubpeer.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Debian's transit relay on a loopback port, for as long as it lives.
class TransitRelay
{
public:
    TransitRelay()
    {
        // Port 0 lets the system pick a free port. The probe must close before the relay starts,
        // or the relay could not bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        mPort = probe.serverPort();
        probe.close();
        mProcess.start(
            QStringLiteral("/usr/bin/twist3"),
            {QStringLiteral("transitrelay"), QStringLiteral("--port=tcp:%1:interface=127.0.0.1").arg(mPort)});
    }
    ~TransitRelay()
    {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    // Whether the relay listens (it takes a moment to start).
    bool waitListening()
    {
        // Each try makes a new connection of at most 100 ms and drops it; the tries go on for up
        // to 20 s.
        return QTest::qWaitFor(
            [this] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, mPort);
                const bool up = s.waitForConnected(100);
                s.abort();
                return up;
            },
            20000);
    }
    quint16 port() const { return mPort; }

private:
    QProcess mProcess;
    quint16 mPort = 0;
};

// The Python TLS board of hubpeer.py, waiting at the relay.
class PythonBoard
{
public:
    PythonBoard(quint16 relayPort, const QByteArray &secret, const QString &certPath, const QString &keyPath,
                const QString &toolCertPath, const QString &mode = QStringLiteral("serve"),
                const QByteArray &fwReply = {})
    {
        // Keeps error output out of `lines`, for errors() to return.
        mProcess.setProcessChannelMode(QProcess::SeparateChannels);
        // Secret and reply are bytes, so they travel as hexadecimal arguments.
        mProcess.start(QStringLiteral("/usr/bin/python3"),
                       {HubPeer::script(), QStringLiteral("board"), QString::number(relayPort),
                        QString::fromLatin1(secret.toHex()), certPath, keyPath, toolCertPath, mode,
                        QString::fromLatin1(fwReply.toHex())});
        QObject::connect(&mProcess, &QProcess::readyReadStandardOutput, [this] {
            while (mProcess.canReadLine())
                lines.append(QString::fromLatin1(mProcess.readLine().trimmed()));
        });
    }
    ~PythonBoard()
    {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    bool waitForLine(const QString &line, int timeoutMs = 20000)
    {
        // Lines that arrived earlier count too, so a test may ask late.
        return QTest::qWaitFor([&] { return lines.contains(line); }, timeoutMs);
    }
    int count(const QString &line) const { return int(lines.count(line)); }
    QString errors() { return QString::fromLocal8Bit(mProcess.readAllStandardError()); }

    // Declared before mProcess and so destroyed after it, as the process's output handler appends
    // here.
    QStringList lines;

private:
    QProcess mProcess;
};

#endif // BRINDLOW_TESTS_HUB_RELAYFIXTURE_H
