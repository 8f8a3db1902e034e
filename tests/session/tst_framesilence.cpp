// A false start on the link (a frame start with a plausible length that
// never completes) no longer hides the controller's replies from the
// session: its framer gives the start up once the link has been quiet for
// the silence that fits the link, over TCP, the plain TCP hub and
// Bluetooth LE.
#include "fakeblebackend.h"
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "links/bleuart.h"
#include "protocol/commandids.h"
#include "protocol/packet.h"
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

    // The framer holds a false start for as long as the link may pause
    // inside a frame, and not longer.
    void falseStartIsHeldForTheLinksSilence_data() { addKindRows(); }

    void falseStartIsHeldForTheLinksSilence()
    {
        QFETCH(Kind, kind);
        QFETCH(int, silenceMs);
        FakeBoard board;
        QVERIFY(board.listen());
        mBleBoard = kind == Kind::Ble ? &board : nullptr;
        auto ruxo = newSession();
        connectOver(kind, *ruxo, board);
        QVERIFY(QTest::qWaitFor([&] { return ruxo->fwRx(); }, 5000));

        Packet *framer = framerOf(*ruxo);
        qint64 now = 0;
        framer->setClock([&] { return now; });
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
