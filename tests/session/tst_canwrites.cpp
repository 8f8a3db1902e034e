// Reads and writes addressed to controllers behind the connected one, through
// the session's temporary CAN override, against the scripted fake board with
// controllers 3 and 7 on its bus.
#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

const QString currentMax = QStringLiteral("l_current_max");

// A motor configuration reply in the session's layout with one value changed.
QByteArray motorConfigReply(RuxoInterface &ruxo, int id, double currentMaxValue)
{
    ConfigParams set;
    set = *ruxo.mcConfig();
    set.updateParamDouble(currentMax, currentMaxValue, nullptr);
    VByteArray reply;
    reply.vbAppendUint8(quint8(id));
    set.serialize(reply);
    return reply;
}

// Counts the payloads the board received that start with these bytes.
int receivedWith(const FakeBoard &board, const QByteArray &start)
{
    int count = 0;
    for (const QByteArray &payload : board.received)
        count += payload.startsWith(start) ? 1 : 0;
    return count;
}

// Gives up the acknowledgements still owed, as the request timer would
// after RequestGuards::writeAckTicks of silence.
void runOutOwedAcknowledgements(Commands *commands)
{
    for (int i = 0; i < RequestGuards::writeAckTicks; ++i)
        commands->timerSlot();
}

} // namespace

class TestCanWrites : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<RuxoInterface> mRuxo;

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_canwrites")); }

    // A session with the newest parameter sets, connected to a board with
    // controllers 3 and 7 behind it.
    void init()
    {
        QSettings().clear();
        mBoard = std::make_unique<FakeBoard>();
        QVERIFY(mBoard->listen());
        mBoard->canNode(3);
        mBoard->canNode(7);
        mRuxo = std::make_unique<RuxoInterface>();
        mRuxo->parameterSets()->configLoadLatest();
        mRuxo->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QVERIFY(QTest::qWaitFor([&] { return mRuxo->fwRx(); }, 5000));
    }

    void cleanup()
    {
        mRanOut = false;
        mRuxo.reset();
        mBoard.reset();
    }

    void readForANodeGoesOutWhileTheConnectedOnesIsPending()
    {
        Commands *commands = mRuxo->commands();
        // The test answers the two reads itself, in the order they were sent.
        mBoard->board().silence(COMM_GET_MCCONF);
        mBoard->canNode(3).silence(COMM_GET_MCCONF);
        QList<QPair<int, double>> running;
        QList<QPair<int, double>> stored;
        connect(commands, &Commands::mcConfigFromDevice, this, [&] {
            running.append({commands->replyTarget(), mRuxo->mcConfig()->getParamDouble(currentMax)});
        });
        connect(commands, &Commands::mcConfigStoredRx, this, [&](bool isStored) {
            stored.append({commands->replyTarget(),
                           isStored ? commands->mcConfigStored()->getParamDouble(currentMax) : -1.0});
        });
        QSignalSpy sent(commands, &Commands::dataToSend);

        commands->getMcconfStored();
        mRuxo->canTmpOverride(true, 3);
        commands->getMcconf();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).at(0).toByteArray(), QByteArray::fromHex("22030e"));
        QVERIFY(QTest::qWaitFor([&] { return receivedWith(*mBoard, QByteArray::fromHex("22030e")) == 1; }));

        mBoard->sendPayload(motorConfigReply(*mRuxo, COMM_GET_MCCONF_STORED, 41));
        mBoard->sendPayload(motorConfigReply(*mRuxo, COMM_GET_MCCONF, 43));
        QVERIFY(QTest::qWaitFor([&] { return !running.isEmpty(); }));
        mRuxo->canTmpOverrideEnd();

        // The stored read of the connected controller got its stored set; the
        // read of node 3 filled the running set, and said nothing of stored.
        QCOMPARE(stored, (QList<QPair<int, double>>{{RequestGuards::connectedTarget, 41.0}}));
        QCOMPARE(running, (QList<QPair<int, double>>{{3, 43.0}}));

        // Both guards are free again.
        sent.clear();
        commands->getMcconf();
        mRuxo->canTmpOverride(true, 3);
        commands->getMcconf();
        mRuxo->canTmpOverrideEnd();
        QCOMPARE(sent.size(), 2);
    }

    void writeToSilentNodeAfterAGoodOneIsNotConfirmed()
    {
        Commands *commands = mRuxo->commands();
        // Node 3 acknowledges its first copy at once and its second one late,
        // when the write to node 7 is already out.
        const QByteArray ack(1, char(COMM_SET_MCCONF));
        int copiesToThree = 0;
        mBoard->canNode(3).respond(COMM_SET_MCCONF, [&](const QByteArray &) {
            return ++copiesToThree == 1 ? FakeBoard::Reply{{ack}} : FakeBoard::Reply{};
        });
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, [&](const QByteArray &payload) {
            if (payload.startsWith(toNode(7)) && receivedWith(*mBoard, toNode(7)) == 1)
                mBoard->sendPayload(ack);
        });
        int acks = 0;
        connect(commands, &Commands::ackReceived, this, [&] { ++acks; });
        // Node 7 never answers: once node 3's second acknowledgement is in
        // and both copies for node 7 have arrived, its silence is run out.
        runOutSilenceWhen([&] { return acks == 2 && receivedWith(*mBoard, toNode(7)) == 2; });

        mRuxo->canTmpOverride(true, 3);
        QVERIFY(ConfirmedWrite::send(commands, ConfirmedWrite::Config::Motor));
        mRuxo->canTmpOverrideEnd();
        QCOMPARE(acks, 1);
        mRuxo->canTmpOverride(true, 7);
        QVERIFY(!ConfirmedWrite::send(commands, ConfirmedWrite::Config::Motor));
        mRuxo->canTmpOverrideEnd();
        QCOMPARE(acks, 2);
        QCOMPARE(receivedWith(*mBoard, toNode(3)), 2);
    }

    void silentNodeDoesNotHoldUpTheNextWrite()
    {
        Commands *commands = mRuxo->commands();
        mBoard->canNode(3).respond(COMM_SET_APPCONF, acknowledgeEachCopy);
        runOutSilenceWhen([&] { return receivedWith(*mBoard, QByteArray::fromHex("220710")) == 2; });

        mRuxo->canTmpOverride(true, 7);
        QVERIFY(!ConfirmedWrite::send(commands, ConfirmedWrite::Config::App));
        mRuxo->canTmpOverrideEnd();
        mRuxo->canTmpOverride(true, 3);
        QVERIFY(ConfirmedWrite::send(commands, ConfirmedWrite::Config::App));
        mRuxo->canTmpOverrideEnd();
    }

private:
    static FakeBoard::Reply acknowledgeEachCopy(const QByteArray &request)
    {
        return FakeBoard::Reply{{request.left(1)}};
    }

    static QByteArray toNode(int canId)
    {
        return QByteArray::fromHex("22") + char(canId) + char(COMM_SET_MCCONF);
    }

    // Once `silent` holds (checked on every payload the board receives and
    // every reply the session decodes), the acknowledgements still owed are
    // given up, as the request timer would after its time-out.
    void runOutSilenceWhen(std::function<bool()> silent)
    {
        Commands *commands = mRuxo->commands();
        auto check = [this, commands, silent] {
            if (mRanOut || !silent())
                return;
            mRanOut = true;
            QTimer::singleShot(0, commands, [commands] { runOutOwedAcknowledgements(commands); });
        };
        connect(mBoard.get(), &FakeBoard::payloadReceived, this, check);
        connect(commands, &Commands::ackReceived, this, check);
    }

    bool mRanOut = false;
};

QTEST_MAIN(TestCanWrites)
#include "tst_canwrites.moc"
