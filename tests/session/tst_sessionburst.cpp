#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "protocol/packet.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

#include <thread>

// A peer flooding the link never freezes the window: the session hands the
// received bytes to the framer a bounded amount per turn of the event loop.
// This one test measures time, as the requirement is about time: the largest
// gap between the ticks of a 10 ms timer while a burst is taken in.
class TestSessionBurst : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_sessionburst")); }

    void burstOverTcpNeverStallsATimer()
    {
        constexpr qint64 allowedGapMs = 50;

        // Every third byte starts a candidate frame of 10,000 bytes whose end
        // byte matches; zeros let the last candidates fail before the frame
        // that marks the end of the burst.
        FW_RX_PARAMS marker = FakeBoard::defaultFirmware();
        marker.hw = QStringLiteral("END OF BURST");
        QByteArray burst = QByteArray::fromHex("032710").repeated(1'000'000) + QByteArray(16 * 1024, '\0');
        Packet framer;
        connect(&framer, &Packet::dataToSend, this, [&burst](const QByteArray &frame) { burst += frame; });
        framer.sendPacket(FakeBoard::fwVersionPayload(marker));

        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), peer.serverPort());
        QVERIFY(
            QTest::qWaitFor([&] { return peer.hasPendingConnections() && ruxo.isPortConnected(); }, 5000));
        QTcpSocket *accepted = peer.nextPendingConnection();
        QSignalSpy versions(ruxo.commands(), &Commands::fwVersionReceived);

        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 worstGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            worstGap = qMax(worstGap, now - lastTick);
            lastTick = now;
        });
        clock.start();
        ticker.start();

        // The peer sends from a thread of its own, as fast as the session
        // takes the bytes, so only the session's work is measured here.
        const int descriptor = int(accepted->socketDescriptor());
        std::thread sender([descriptor, &burst] {
            qsizetype sent = 0;
            while (sent < burst.size()) {
                const ssize_t written =
                    ::send(descriptor, burst.constData() + sent, size_t(burst.size() - sent), MSG_NOSIGNAL);
                if (written <= 0)
                    return;
                sent += written;
            }
        });

        // Ends early when a tick waited too long, so a failure is quick.
        const auto burstTaken = [&] {
            return !versions.isEmpty() && versions.last().first().value<FW_RX_PARAMS>().hw == marker.hw;
        };
        // Which of the two ended it is read below.
        static_cast<void>(QTest::qWaitFor([&] { return burstTaken() || worstGap > allowedGapMs; }, 60000));
        ticker.stop();
        if (!burstTaken())
            accepted->abort(); // ends the sender
        sender.join();
        qInfo("after %lld ms: burst taken %s, largest gap between 10 ms ticks %lld ms", clock.elapsed(),
              burstTaken() ? "yes" : "no", worstGap);
        QVERIFY2(worstGap <= allowedGapMs, qPrintable(QStringLiteral("a tick waited %1 ms").arg(worstGap)));
        QVERIFY(burstTaken());
        QVERIFY(ruxo.isPortConnected());
    }
};

QTEST_GUILESS_MAIN(TestSessionBurst)
#include "tst_sessionburst.moc"
