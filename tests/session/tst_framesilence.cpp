// A false start on the link (a frame start with a plausible length that
// never completes) no longer hides the controller's replies from the
// session: its framer gives the start up once the link has been quiet for
// the silence that fits the link, or once replies of several polls have come
// in bursts with pauses between them that a frame's flow does not show, over
// TCP, the plain TCP hub and Bluetooth LE.
#include "fakeblebackend.h"
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "links/bleuart.h"
#include "protocol/commandids.h"
#include "protocol/packet.h"
#include "protocol/vbytearray.h"
#include "session/firmwareprobe.h"
#include "session/framesilence.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray falseStart = QByteArray::fromHex("032328"); // start 3, 9000 bytes to come
const QString bleAddress = QStringLiteral("C1:22:33:44:55:66");

// A reply to a poll of the throttle's input.
QByteArray adcReply(double volts)
{
    VByteArray p;
    p.vbAppendUint8(COMM_GET_DECODED_ADC);
    p.vbAppendDouble32(volts / 3.3, 1e6);
    p.vbAppendDouble32(volts, 1e6);
    p.vbAppendDouble32(0, 1e6);
    p.vbAppendDouble32(0, 1e6);
    return p;
}

enum class Kind { Tcp, TcpHub, Ble };

Packet *framerOf(RuxoInterface &ruxo)
{
    return ruxo.findChild<Packet *>(QString(), Qt::FindDirectChildrenOnly);
}

// The session's time on a clock of the test's: every 5 ms of the wall clock
// it moves on by one tick of the link timer (20 ms) and drives the link
// timer and the framer's silence timer, so the handshake's patience and the
// link's silence run on one timeline, four times as fast as the wall clock.
class SessionClock
{
public:
    explicit SessionClock(RuxoInterface &ruxo)
        : mFramer(framerOf(ruxo))
    {
        mFramer->setClock([this] { return mNow; });
        ruxo.findChild<QTimer *>(QStringLiteral("linkTimer"))->blockSignals(true);
        QObject::connect(&mTick, &QTimer::timeout, &ruxo, [this, &ruxo] {
            mNow += RuxoInterface::linkTimerIntervalMs;
            ruxo.timerSlot();
            mFramer->checkSilence();
        });
        mTick.start(5);
    }

private:
    Packet *mFramer;
    qint64 mNow = 1'000'000;
    QTimer mTick;
};

} // namespace

class TestFrameSilence : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    FakeBoard *mBleBoard = nullptr; // the board behind the radio of the next session

    std::unique_ptr<RuxoInterface> newSession()
    {
        auto ruxo = std::make_unique<RuxoInterface>();
        ruxo->parameterSets()->configLoadLatest();
        ruxo->fwConfig()->loadParamsXml(QStringLiteral(":/res/config/fw.xml"));
        return ruxo;
    }

    static void connectOver(Kind kind, RuxoInterface &ruxo, FakeBoard &board)
    {
        switch (kind) {
        case Kind::Tcp:
            ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
            break;
        case Kind::TcpHub:
            board.expectLoginLine = true;
            ruxo.connectTcpHub(QStringLiteral("127.0.0.1"), board.port(), QStringLiteral("BOARD1"),
                               QStringLiteral("pw1"));
            break;
        case Kind::Ble:
            ruxo.connectBle(bleAddress);
            break;
        }
    }

    // A session that has shaken hands with `board` over `kind`, its framer
    // on the test's clock `now`; null when the board could not listen or the
    // handshake did not end.
    std::unique_ptr<RuxoInterface> connectedOn(Kind kind, FakeBoard &board, qint64 &now)
    {
        if (!board.listen())
            return nullptr;
        mBleBoard = kind == Kind::Ble ? &board : nullptr;
        auto ruxo = newSession();
        connectOver(kind, *ruxo, board);
        if (!QTest::qWaitFor([&] { return ruxo->fwRx(); }, 5000))
            return nullptr;
        framerOf(*ruxo)->setClock([&now] { return now; });
        return ruxo;
    }

    static void addKindRows()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("silenceMs");
        QTest::newRow("TCP") << Kind::Tcp << FrameSilence::streamMs;
        QTest::newRow("TCP hub") << Kind::TcpHub << FrameSilence::streamMs;
        QTest::newRow("Bluetooth LE") << Kind::Ble << FrameSilence::bleMs;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_framesilence"));
        BleUart::setBackendFactory([this](QObject *parent) {
            auto *backend = new FakeBleBackend;
            backend->setParent(parent);
            if (mBleBoard)
                backend->attach(bleAddress, mBleBoard);
            return backend;
        });
    }

    void init() { QSettings().clear(); }

    // After a valid reply, three bytes that start a 9000-byte frame: every
    // firmware probe that follows still gets its answer, and the link stays.
    void probesGetThroughAFalseStart()
    {
        constexpr int probes = 8;
        FakeBoard board;
        QVERIFY(board.listen());
        auto ruxo = newSession();
        SessionClock clock(*ruxo);
        ruxo->connectTcp(QStringLiteral("127.0.0.1"), board.port());
        QVERIFY(QTest::qWaitFor([&] { return ruxo->fwRx(); }, 5000));

        board.sendRaw(falseStart);
        const int asked = board.receivedCount(COMM_GET_FW_VERSION);
        int answered = 0;
        for (int i = 0; i < probes; ++i) {
            FW_RX_PARAMS fw;
            if (ruxo->firmwareProbe()->getFwVersionBlocking(&fw, 1000) && fw.major == 7)
                ++answered;
        }
        qInfo() << "probes answered after the false start:" << answered << "of" << probes;
        QCOMPARE(board.receivedCount(COMM_GET_FW_VERSION) - asked, probes);
        QCOMPARE(answered, probes);
        QVERIFY(ruxo->isPortConnected());
    }

    // The false start comes right before the first reply of a new link: the
    // handshake still gets its firmware version within its patience, and
    // nobody is told that the controller did not answer.
    void handshakeGetsThroughAFalseStart_data() { addKindRows(); }

    void handshakeGetsThroughAFalseStart()
    {
        QFETCH(Kind, kind);
        FakeBoard board;
        QVERIFY(board.listen());
        mBleBoard = kind == Kind::Ble ? &board : nullptr;
        bool first = true;
        board.board().respond(COMM_GET_FW_VERSION, [&](const QByteArray &) {
            if (std::exchange(first, false))
                board.sendRaw(falseStart);
            return FakeBoard::Reply{{FakeBoard::fwVersionPayload(board.board().firmware)}};
        });
        auto ruxo = newSession();
        QSignalSpy dialogs(ruxo.get(), &RuxoInterface::messageDialog);
        SessionClock clock(*ruxo);
        connectOver(kind, *ruxo, board);
        QVERIFY(QTest::qWaitFor([&] { return ruxo->fwRx() || !dialogs.isEmpty(); }, 5000));
        QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.value(0).value(0).toString()));
        QVERIFY(ruxo->fwRx());
        QVERIFY(!first);
    }

    // While a false start holds them, each poll's request is sent again once
    // a second (the in-flight guard), so two polls on their own timers bring
    // a reply every half second, three every third: never a silence as long
    // as the link's. The replies still get through by the third, and none
    // is lost.
    void alternatingPollsGetThroughAFalseStart_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("polls");
        for (int polls : {2, 3}) {
            QTest::addRow("Bluetooth LE, %d polls", polls) << Kind::Ble << polls;
            QTest::addRow("TCP, %d polls", polls) << Kind::Tcp << polls;
        }
        QTest::newRow("TCP hub, 3 polls") << Kind::TcpHub << 3;
    }

    void alternatingPollsGetThroughAFalseStart()
    {
        QFETCH(Kind, kind);
        QFETCH(int, polls);
        FakeBoard board;
        qint64 now = 0;
        auto ruxo = connectedOn(kind, board, now);
        QVERIFY(ruxo);
        Packet *framer = framerOf(*ruxo);
        QSignalSpy frames(framer, &Packet::packetReceived);
        const QList<QByteArray> replies{FakeBoard::fwVersionPayload(board.board().firmware), adcReply(1.2),
                                        adcReply(2.4)};
        board.sendRaw(falseStart);
        QVERIFY(QTest::qWaitFor([&] { return framer->heldBytes() == falseStart.size(); }, 5000));

        constexpr int bursts = 8;
        const int gapMs = 1000 / polls;
        QList<qsizetype> through; // frames through after each burst
        for (int i = 0; i < bursts; ++i) {
            // The silence timer fires whenever its time has come.
            for (int ms = 0; ms < gapMs; ms += 10) {
                now += 10;
                framer->checkSilence();
            }
            const qsizetype before = frames.size();
            const int heldBefore = framer->heldBytes();
            const QByteArray reply = replies.at(i % polls);
            board.sendPayload(reply);
            // The whole burst came, held or read.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return framer->heldBytes() == heldBefore + reply.size() + 5 ||
                           (frames.size() > before && framer->heldBytes() == 0);
                },
                5000));
            through.append(frames.size());
        }
        qInfo() << "frames through after each burst:" << through;
        const int limit = FrameSilence::pauseCount;
        QVERIFY2(through.at(limit - 1) == limit,
                 qPrintable(QStringLiteral("%1 through by burst %2").arg(through.at(limit - 1)).arg(limit)));
        QCOMPARE(frames.size(), bursts);
        for (int i = 0; i < bursts; ++i)
            QCOMPARE(frames.at(i).at(0).toByteArray(), replies.at(i % polls));
        QVERIFY(ruxo->isPortConnected());
    }

    // The framer holds a false start for as long as the link may pause
    // inside a frame, and not longer.
    void falseStartIsHeldForTheLinksSilence_data() { addKindRows(); }

    void falseStartIsHeldForTheLinksSilence()
    {
        QFETCH(Kind, kind);
        QFETCH(int, silenceMs);
        FakeBoard board;
        qint64 now = 0;
        auto ruxo = connectedOn(kind, board, now);
        QVERIFY(ruxo);
        Packet *framer = framerOf(*ruxo);
        QSignalSpy replies(ruxo->commands(), &Commands::fwVersionReceived);
        const QByteArray reply = FakeBoard::fwVersionPayload(board.board().firmware);
        board.sendRaw(falseStart);
        board.sendPayload(reply);
        const int held = falseStart.size() + reply.size() + 5;
        QVERIFY(QTest::qWaitFor([&] { return framer->heldBytes() == held; }, 5000));

        now += silenceMs - 1;
        framer->checkSilence();
        QCOMPARE(replies.count(), 0);
        now += 1;
        framer->checkSilence();
        QCOMPARE(replies.count(), 1);
        QCOMPARE(framer->heldBytes(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFrameSilence)
#include "tst_framesilence.moc"
