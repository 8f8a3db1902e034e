// The tune player against the fake board (a motor of 0.05 ohm and 0.1 mH in
// its motor configuration) and the simulated controller: setup commands 600
// ms apart, chunk timing, limits, stop, failures, a friend's session, and the
// parts of a MIDI file. The stream's clock is the test's; the timer slots
// are driven by hand.
#include "fakeboard.h"
#include "fakeboardmotor.h"
#include "midibuilder.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "links/linkmanager.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "sound/motorsound.h"
#include "sound/toneplayer.h"
#include "virtual/virtualruxolink.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace midi;

namespace {

const QString beep = QStringLiteral("Beep:d=4,o=5,b=100:a,p,8c6");
const QString motorMessage =
    QStringLiteral("The motor has no measured resistance and inductance, so there is no "
                   "safe volume to play at. Run motor detection first.");
const QString friendMessage =
    QStringLiteral("You are connected as a friend, and the board plays tunes only for its owner.");

// A tune of 30 one-second notes: chunks of 2 s starting at 0, 2, ..., 28 s.
QString thirtySeconds()
{
    // At b=60 each quarter lasts exactly 1000 ms, which keeps the chunk borders on whole seconds.
    QStringList notes;
    for (int i = 0; i < 30; ++i)
        notes << QStringLiteral("a");
    return QStringLiteral("Long:d=4,o=5,b=60:") + notes.join(',');
}

// One REPL command together with the test clock's time at the tick that sent it.
struct Sent
{
    qint64 atMs;
    QString command;
};

// A session on the fake board, a player on it with the test's clock.
struct Rig
{
    // Members are destroyed from the last to the first: the spy, the player, the motor, the
    // session, then the board. Each goes before the things it was built on, so keep this order
    // when adding members.
    std::unique_ptr<FakeBoard> board = std::make_unique<FakeBoard>();
    std::unique_ptr<RuxoInterface> ruxo;
    std::unique_ptr<FakeBoardMotor> motor;
    TonePlayer player;
    qint64 now = 0;
    std::unique_ptr<QSignalSpy> sent;

    bool start(double ohm = 0.05, double henry = 0.0001)
    {
        // The board has to listen first, since connectTcp() below needs its port.
        if (!board->listen())
            return false;
        ruxo = std::make_unique<RuxoInterface>();
        // The board is given serialized copies of the session's own configurations, so they have
        // to be loaded before they are serialized.
        ruxo->parameterSets()->configLoadLatest();
        VByteArray mc;
        ruxo->mcConfig()->serialize(mc);
        VByteArray app;
        ruxo->appConfig()->serialize(app);
        board->board().holdConfigs(mc, app);
        motor = std::make_unique<FakeBoardMotor>(*board, *ruxo->mcConfig());
        motor->install(board->board(), -1);
        // The two values the volume is worked out from. A test may change them after start(),
        // because the player asks the board for the motor configuration when it plays.
        motor->setStored(-1, QStringLiteral("foc_motor_r"), ohm);
        motor->setStored(-1, QStringLiteral("foc_motor_l"), henry);
        ruxo->connectTcp(QStringLiteral("127.0.0.1"), board->port());
        // Waits in real time for the firmware answer; playing before that would meet a session
        // that is not ready.
        if (!QTest::qWaitFor([&] { return ruxo->fwRx(); }, 5000))
            return false;
        player.setRuxo(ruxo.get());
        // The player reads the time through this lambda, so tests move it by writing `now`. The
        // lambda holds `this`, so a Rig must not be moved or copied after start().
        player.setClock([this] { return now; });
        // Made only after the connection is up, so the traffic of connecting is not in it.
        sent = std::make_unique<QSignalSpy>(ruxo->commands(), &Commands::dataToSend);
        return true;
    }

    // The REPL commands the session sent, in order (they leave at once).
    QStringList repl() const
    {
        QStringList texts;
        for (const QList<QVariant> &args : *sent) {
            // The first byte of a payload is the command id and the rest is the text. Other
            // commands, such as the configuration request, are passed over.
            const QByteArray payload = args.at(0).toByteArray();
            if (payload.isEmpty() || quint8(payload.at(0)) != COMM_LISP_REPL_CMD)
                continue;
            VByteArray text(payload.mid(1));
            texts << text.vbPopFrontString();
        }
        return texts;
    }

    void tickAt(qint64 ms)
    {
        now = ms;
        // The slot is called by its name, so renaming it breaks the tests at run time and not at
        // compile time. Player and test share a thread, so the call is direct and what the tick
        // sent is in the spy on return.
        QMetaObject::invokeMethod(&player, "onTick");
    }

    // Ticks every 50 ms from `fromMs` until `finished` or `untilMs`,
    // recording when each command went.
    QList<Sent> run(qint64 fromMs, qint64 untilMs, const QSignalSpy &finished)
    {
        QList<Sent> out;
        // The loop ends after the tick that emits `finished`, which leaves the rig's clock at the
        // time of the finish; chunkTiming() relies on that.
        for (qint64 t = fromMs; t <= untilMs && finished.isEmpty(); t += TonePlayer::tickMs) {
            const qsizetype before = repl().size();
            tickAt(t);
            // This local list hides the clock member of the same name. Comparing the counts before
            // and after the tick finds the new commands, even if there were several.
            const QStringList now = repl();
            for (qsizetype i = before; i < now.size(); ++i)
                out.append({t, now.at(i)});
        }
        return out;
    }

    // Plays and waits for the motor configuration: the first setup command
    // goes at clock 0.
    bool playUntilPrepared(const QString &tune)
    {
        // The clock is set back before playing, so that all later times in a test count from the
        // first setup command.
        now = 0;
        sent->clear();
        if (!player.playRtttl(tune))
            return false;
        // Real time passes here while the test clock stays at 0. The second setup command needs
        // 600 ms on that clock, so exactly one command can have gone.
        return QTest::qWaitFor([&] { return repl().size() == 1; }, 5000);
    }
};

QTimer *timerOf(TonePlayer &player, const char *name)
{
    // The timers are found by object name, so the names are part of what the tests rely on. The
    // result is null if no child has that name.
    return player.findChild<QTimer *>(QString::fromLatin1(name));
}

} // namespace

class TestTonePlayer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<Rig> mRig;
    // Shared by all the tests in the class, so each file written needs a name of its own.
    QTemporaryDir mDir;

    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = mDir.filePath(name);
        QFile f(path);
        // A short write counts as a failure too, and gives an empty path. The data reaches the
        // disk when `f` closes at the end of the function.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return {};
        return path;
    }

    // Three parts: "Piano solo" on track 1 channel 1 (60, 62, 64 held for a
    // second, 50 from 0.5 s), track 2 channel 2 on strings (65, then 72 at
    // 1.5 s) and track 2 channel 3 without a program (67 at 1.5 s).
    static QByteArray partsFile()
    {
        // No tempo event is given, so the MIDI default of 120 beats holds and 480 ticks last 0.5
        // s. Note 50 starts at tick 480 and ends at 720, while the other three run on to 960, so
        // four sound at once.
        const QByteArray piano = meta(0, 0x03, "Piano solo") + ev(0, {0xC0, 0}) + on(0, 0, 60) +
                                 on(0, 0, 62) + on(0, 0, 64) + on(480, 0, 50) + off(240, 0, 50) +
                                 off(240, 0, 60) + off(0, 0, 62) + off(0, 0, 64);
        // The status bytes count channels from 0, so 0xC1 is channel 2. Delta times add up: 72 and
        // 67 start at tick 1440, which is 1.5 s, and the last note ends at tick 1920, which is 2.0
        // s.
        const QByteArray other = ev(0, {0xC1, 40}) + on(0, 1, 65) + off(960, 1, 65) + on(480, 1, 72) +
                                 on(0, 2, 67) + off(240, 2, 67) + off(240, 1, 72);
        return file(1, 480, {piano, other});
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_toneplayer"));
        // Done once, ahead of all the tests; playsOnTheSimulatedController() connects to this kind
        // of link.
        LinkManager::registerKind(Link::KindVirtual, &VirtualRuxoLink::create);
    }

    void init()
    {
        mRig = std::make_unique<Rig>();
        // Runs before each test and each data row, so every row has a fresh board, session and
        // player. If it fails, the test function is not run.
        QVERIFY(mRig->start());
    }

    void cleanup() { mRig.reset(); }

    void beepPlaysThroughTheBoard()
    {
        Rig &rig = *mRig;
        // At 5 A both notes of the tune need less than 5 V, so the current decides the volume and
        // the voltage limit does not cut in.
        rig.player.setCurrentA(5);
        rig.player.setMaxVolts(5);
        QSignalSpy finished(&rig.player, &TonePlayer::finished);
        QSignalSpy errors(&rig.player, &TonePlayer::error);
        QSignalSpy progress(&rig.player, &TonePlayer::progress);
        QVERIFY(rig.playUntilPrepared(beep));
        QVERIFY(rig.player.isPlaying());
        QCOMPARE(rig.board->receivedCount(COMM_GET_MCCONF) >= 1, true);

        // Setup commands 600 ms apart, the third with the drawn generation.
        const QStringList setup = MotorSound::streamSetup(1);
        QCOMPARE(rig.repl().at(0), setup.at(0));
        // One millisecond short of the gap nothing may go, and at 600 the second command must.
        // Further down, 1150 is 550 ms after that one, so again nothing goes.
        rig.tickAt(599);
        QCOMPARE(rig.repl().size(), 1);
        rig.tickAt(600);
        QCOMPARE(rig.repl().size(), 2);
        QCOMPARE(rig.repl().at(1), setup.at(1));
        rig.tickAt(1150);
        QCOMPARE(rig.repl().size(), 2);
        rig.tickAt(1200);
        QCOMPARE(rig.repl().size(), 3);
        // The generation is drawn at play time, so the third command cannot be compared with a
        // fixed text. Both numbers are captured because the defined generation and the one handed
        // to the loop must be equal.
        static const QRegularExpression third(QStringLiteral(
            R"(^\(progn \(def brd-tone-gen (\d+)\) \(def brd-tone-pid \(spawn brd-tone-loop (\d+)\)\)\)$)"));
        const QRegularExpressionMatch m = third.match(rig.repl().at(2));
        QVERIFY2(m.hasMatch(), qPrintable(rig.repl().at(2)));
        QCOMPARE(m.captured(1), m.captured(2));
        QVERIFY(m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= 1000000);
        // No position is reported while the setup runs; progress begins with the first chunk.
        QVERIFY(progress.isEmpty());

        // Chunk timing starts with the only chunk.
        rig.tickAt(1800);
        // Frequencies are in tenths of Hz and volumes in mV. For a5 the coil has 2 * pi * 880 *
        // 0.0001 = 0.553 ohm of reactance beside 0.05 ohm of resistance. That makes 0.555 ohm, and
        // 5 A through it need 2.776 V. The rest sends no tone of its own.
        const QString chunk =
            "(send brd-tone-pid '(brd-tone-chunk (0 0 8800 2776 600 0 0 0 600 0 10465 3297 300 0 0 0)))";
        QCOMPARE(rig.repl().size(), 4);
        QCOMPARE(rig.repl().at(3), chunk);
        // The arguments are the position and the total length, both in seconds.
        QCOMPARE(progress.last().at(0).toDouble(), 0.0);
        QCOMPARE(progress.last().at(1).toDouble(), 1.5);
        QCOMPARE(rig.player.summary(), QString("Beep: 1.5 s at 5.0 A"));

        // Finished 1.8 s after chunk timing started; no halt at the end.
        rig.tickAt(3550);
        // At 1750 ms into the tune the position stays at its 1.5 s length, and the finish is still
        // one tick away.
        QVERIFY(finished.isEmpty());
        QCOMPARE(progress.last().at(0).toDouble(), 1.5);
        // Chunk timing began at 1800, so 1500 ms of tune and 300 ms of margin end at 3600.
        rig.tickAt(3600);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.player.isPlaying());
        QVERIFY(errors.isEmpty());
        QCOMPARE(rig.repl().size(), 4);

        // The board got exactly these.
        QTRY_COMPARE(rig.board->replCommands(), rig.repl());
    }

    void chunkTiming_data()
    {
        // A limit of 0 means none. All times are on the test clock in ms, and they are multiples
        // of the 50 ms tick, so run() can meet them exactly.
        QTest::addColumn<double>("limit");
        QTest::addColumn<QList<qint64>>("sendTimes");
        QTest::addColumn<qint64>("finishedAt");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<bool>("halt");

        // Chunk k starts at 2k s and is due 3 s early, but never within
        // 600 ms of the previous command: the one at 10 s goes at 7 s.
        QList<qint64> all{0, 600, 1200, 1800, 2400, 3000};
        // The first six entries are the three setup commands and the chunks for 0, 2 and 4 s. The
        // chunk for 4 s is due at 2800, but the one before went at 2400, so it waits until 3000.
        // From 6 s on the 3 s lead decides: that chunk goes at 4800.
        for (int start = 6; start <= 28; start += 2)
            all << 1800 + (start - 3) * 1000;
        QTest::newRow("no limit") << 0.0 << all << qint64(1800 + 30300) << 15 << false;
        // Chunks from 6 s on are dropped; the halt goes at the end of the
        // chunk that starts at 4 s. The end (total + 0.3 s) also waits out
        // the 600 ms after the halt.
        QTest::newRow("limit 5 s") << 5.0 << QList<qint64>{0, 600, 1200, 1800, 2400, 3000, 1800 + 6000}
                                   << qint64(1800 + 6600) << 3 << true;
        QList<qint64> longer = all;
        // A limit longer than the tune cuts nothing, but it still brings a halt at the end of the
        // last chunk. The 600 ms after that halt move the finish from 32100 to 32400.
        longer << 1800 + 30000;
        QTest::newRow("limit beyond the tune") << 100.0 << longer << qint64(1800 + 30600) << 15 << true;
    }

    void chunkTiming()
    {
        QFETCH(double, limit);
        QFETCH(QList<qint64>, sendTimes);
        QFETCH(qint64, finishedAt);
        QFETCH(int, chunks);
        QFETCH(bool, halt);

        Rig &rig = *mRig;
        rig.player.setLimitSeconds(limit);
        QSignalSpy finished(&rig.player, &TonePlayer::finished);
        QVERIFY(rig.playUntilPrepared(thirtySeconds()));
        // The first setup command went inside playUntilPrepared(), before run() began to record,
        // so it is entered by hand.
        QList<Sent> sends{{0, rig.repl().first()}};
        sends += rig.run(50, 40000, finished);
        QCOMPARE(finished.size(), 1);
        // The clock stands at the tick that emitted `finished`.
        QCOMPARE(rig.now, finishedAt);

        QList<qint64> times;
        for (const Sent &s : sends)
            times << s.atMs;
        QCOMPARE(times, sendTimes);
        // The gap holds between any two commands: setup, chunks and halt alike.
        for (qsizetype i = 1; i < sends.size(); ++i)
            QVERIFY(sends.at(i).atMs - sends.at(i - 1).atMs >= 600);
        // Takes away the three setup commands and the halt, if there is one, which leaves the
        // chunks.
        const qsizetype chunkCount = sends.size() - 3 - (halt ? 1 : 0);
        QCOMPARE(chunkCount, qsizetype(chunks));
        QCOMPARE(sends.last().command == MotorSound::haltCommand(), halt);
        // A limit of 5 s keeps the chunks that start at 0, 2 and 4 s whole, so the tune lasts 6 s
        // and not 5.
        const double total = limit > 0 && limit < 30 ? 6.0 : 30.0;
        QVERIFY(rig.player.summary().startsWith(QStringLiteral("Long: %1 s at 5.0 A").arg(total, 0, 'f', 1)));
    }

    void stopSchedulesTheHalt()
    {
        Rig &rig = *mRig;
        QSignalSpy finished(&rig.player, &TonePlayer::finished);
        QSignalSpy playing(&rig.player, &TonePlayer::playingChanged);
        QVERIFY(rig.playUntilPrepared(beep));
        rig.tickAt(600);
        QCOMPARE(rig.repl().size(), 2);

        // 100 ms after a command: the halt 500 ms later.
        rig.now = 700;
        // The last command went at 600 and it is now 700, so 500 ms of the 600 ms gap remain. The
        // player counts as finished at once, though its halt is still to go.
        rig.player.stop();
        QTimer *halt = timerOf(rig.player, "haltTimer");
        QVERIFY(halt && halt->isActive());
        QCOMPARE(halt->interval(), 500);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.player.isPlaying());
        // One change when playing began and one when it stopped.
        QCOMPARE(playing.size(), 2);
        // Calls the timer's slot by hand instead of waiting. It must also disarm the timer, or a
        // second halt would follow.
        QMetaObject::invokeMethod(&rig.player, "sendHalt");
        QCOMPARE(rig.repl().size(), 3);
        QCOMPARE(rig.repl().last(), MotorSound::haltCommand());
        QVERIFY(!halt->isActive());

        // Nothing more streams.
        rig.tickAt(1200);
        QCOMPARE(rig.repl().size(), 3);
        QTRY_COMPARE(rig.board->replCommands().size(), 3);
        QCOMPARE(rig.board->replCommands().last(), MotorSound::haltCommand());

        // Stopping again halts again, without a second finished.
        rig.now = 5000;
        // The last command went at 700 on this clock, so the gap is long over and the halt is due
        // at once.
        rig.player.stop();
        QCOMPARE(halt->interval(), 0);
        QCOMPARE(finished.size(), 1);
        QTRY_COMPARE(rig.repl().size(), 4);
    }

    void stopBeforeAnyPlayHaltsAtTheNextTurn()
    {
        // A player of its own, without the test's clock and with no command sent before, so there
        // is no gap to wait out.
        TonePlayer player;
        player.setRuxo(mRig->ruxo.get());
        QSignalSpy finished(&player, &TonePlayer::finished);
        player.stop();
        QCOMPARE(timerOf(player, "haltTimer")->interval(), 0);
        QTRY_COMPARE(mRig->repl(), QStringList{MotorSound::haltCommand()});
        // Nothing was playing, so nothing finished, although a halt was sent.
        QVERIFY(finished.isEmpty());

        // Without a session no halt is scheduled.
        TonePlayer alone;
        alone.stop();
        QVERIFY(!timerOf(alone, "haltTimer")->isActive());
    }

    void failures_data()
    {
        // The situation picks the branch in failures(); replSent counts the commands that may have
        // gone before the failure. It is 0 when the failure comes before the stream starts and 1
        // when only the first setup command got out.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("replSent");

        QTest::newRow("not connected") << "not connected"
                                       << "Not connected." << 0;
        QTest::newRow("no session") << "no session"
                                    << "Not connected." << 0;
        QTest::newRow("no configuration within 8 s") << "silent configuration"
                                                     << "Could not read the motor configuration." << 0;
        QTest::newRow("unmeasured motor") << "unmeasured" << motorMessage << 0;
        QTest::newRow("link lost") << "link lost"
                                   << "The connection went away." << 1;
        QTest::newRow("session destroyed") << "session destroyed"
                                           << "The connection went away." << 1;
        QTest::newRow("friend at the start") << "friend" << friendMessage << 0;
        QTest::newRow("friend while streaming") << "friend later" << friendMessage << 1;
    }

    void failures()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QFETCH(int, replSent);

        Rig &rig = *mRig;
        RuxoInterface unconnected;
        if (situation == "not connected")
            rig.player.setRuxo(&unconnected);
        else if (situation == "no session")
            rig.player.setRuxo(nullptr);
        else if (situation == "silent configuration")
            rig.board->board().silence(COMM_GET_MCCONF);
        else if (situation == "unmeasured")
            rig.motor->setStored(-1, QStringLiteral("foc_motor_l"), 0);
        else if (situation == "friend")
            rig.ruxo->commands()->setHubFriend(true);

        QSignalSpy finished(&rig.player, &TonePlayer::finished);
        QSignalSpy errors(&rig.player, &TonePlayer::error);
        rig.sent->clear();
        // The return value only tells that the text was read. It is true even for failures such as
        // a missing connection, which are reported through the signals.
        QVERIFY(rig.player.playRtttl(beep));

        if (situation == "silent configuration") {
            QTimer *config = timerOf(rig.player, "configTimer");
            QVERIFY(config->isActive());
            QCOMPARE(config->interval(), 8000);
            QVERIFY(rig.player.isPlaying());
            // Makes sure the request did reach the board before the timeout is called by hand,
            // which spares the test 8 s of waiting.
            QTRY_VERIFY(rig.board->receivedCount(COMM_GET_MCCONF) > 0);
            QMetaObject::invokeMethod(&rig.player, "onConfigTimeout");
        } else if (situation == "link lost" || situation == "session destroyed" ||
                   situation == "friend later") {
            // Each of these three breaks in after the first setup command, with the stream under
            // way.
            QTRY_COMPARE(rig.repl().size(), 1);
            if (situation == "link lost") {
                rig.board->dropConnection();
                QTRY_VERIFY(!rig.ruxo->isPortConnected());
            } else if (situation == "session destroyed") {
                // The spy watches the session's Commands object, so it goes before the session
                // does.
                rig.sent.reset();
                rig.ruxo.reset();
            } else {
                rig.ruxo->commands()->setHubFriend(true);
            }
            // The second setup command would be due now. The player must report the failure
            // instead of sending it.
            rig.tickAt(600);
        } else if (situation == "unmeasured") {
            // The missing inductance shows only once the board has answered with its
            // configuration, so the error comes later than the call.
            QTRY_VERIFY(!errors.isEmpty());
        }

        // Each way of failing ends in exactly one error and one finish, so a listener never has to
        // sort out repeats.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toString(), message);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.player.isPlaying());
        // After a destroyed session there is no spy left, and repl() would read through a null
        // pointer.
        if (rig.sent)
            QCOMPARE(rig.repl().size(), replSent);
        if (situation == "friend")
            QCOMPARE(rig.board->receivedCount(COMM_GET_MCCONF), 0);
        // No halt follows a failure, and nothing streams any more.
        QVERIFY(!timerOf(rig.player, "haltTimer")->isActive());
        QVERIFY(!timerOf(rig.player, "tickTimer")->isActive());
    }

    // The wait for the motor configuration keeps its whole 8 s: a coarse
    // timer may give up at 7.6 s and lose a configuration that came in time.
    // The notes and the halt keep their times as well.
    void waitsEndOnTheMillisecond()
    {
        Rig &rig = *mRig;
        rig.board->board().silence(COMM_GET_MCCONF);
        QVERIFY(rig.player.playRtttl(beep));
        QTimer *config = timerOf(rig.player, "configTimer");
        QVERIFY(config->isActive());
        // Coarse timers, the default in Qt, may be 5 percent off: 8000 ms could end at 7600.
        for (const char *name : {"configTimer", "tickTimer", "haltTimer"})
            QCOMPARE(timerOf(rig.player, name)->timerType(), Qt::PreciseTimer);
        for (int i = 0; i < 5; ++i) {
            config->start();
            const int left = config->remainingTime();
            // The 30 ms allow for the time between start() and the reading. A coarse timer that
            // ends 400 ms early falls well below this floor.
            QVERIFY2(left >= TonePlayer::configTimeoutMs - 30 && left <= TonePlayer::configTimeoutMs,
                     qPrintable(QString::number(left)));
            // Another phase of the clock, where a coarse timer would move
            // its end to another round figure.
            QTest::qWait(113);
        }
        // Ends the play that is still waiting for the silenced configuration.
        rig.player.stop();
    }

    void readerFailuresOnlyReport()
    {
        Rig &rig = *mRig;
        QSignalSpy finished(&rig.player, &TonePlayer::finished);
        QSignalSpy errors(&rig.player, &TonePlayer::error);
        QSignalSpy playing(&rig.player, &TonePlayer::playingChanged);
        // Text that cannot be read fails before playing begins: the call returns false with an
        // error, and neither `finished` nor `playingChanged` follows.
        QVERIFY(!rig.player.playRtttl("x::q"));
        QVERIFY(!rig.player.playRtttl("x::c|q;"));
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(0).at(0).toString(), QString("Note 'q' is not a-g, h or p."));
        // The q is the sixth character, counted from 1: x, two colons, c, the bar, q.
        QVERIFY(errors.at(1).at(0).toString().startsWith("PTTTL, line 1, column 6: "));
        QVERIFY(finished.isEmpty());
        QVERIFY(playing.isEmpty());
        QVERIFY(rig.player.isPtttl("x::c|d;"));
        QVERIFY(!rig.player.isPtttl("x::c,d"));
    }

    void vibratoSuffix()
    {
        Rig &rig = *mRig;
        // The two voices sound together: c and e take 500 ms each and g runs beside them, so the
        // tune is 1.0 s long.
        QVERIFY(rig.playUntilPrepared("Wobble:d=4,o=5,b=120:c,e|gv;"));
        QCOMPARE(rig.player.summary(), QString("Wobble (with vibrato): 1.0 s at 5.0 A"));
        rig.player.stop();
        QVERIFY(rig.playUntilPrepared("Two:d=4,o=5,b=120:c,e|g;"));
        QCOMPARE(rig.player.summary(), QString("Two: 1.0 s at 5.0 A"));
        rig.player.stop();
        QVERIFY(rig.playUntilPrepared("Wobble:d=4,o=5,b=120:c,e|gv;"));
        rig.player.stop();
        // A plain tune after one with vibrato: the suffix must not stay behind from the earlier
        // play.
        QVERIFY(rig.playUntilPrepared(beep));
        QCOMPARE(rig.player.summary(), QString("Beep: 1.5 s at 5.0 A"));
    }

    void settersClamp_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");

        // The ranges are 0.1 to 60 A and 0.1 to 24 V. A limit below 0 becomes 0, which means no
        // limit.
        QTest::newRow("current above") << QByteArray("currentA") << 100.0 << 60.0;
        QTest::newRow("current below") << QByteArray("currentA") << 0.0 << 0.1;
        QTest::newRow("current inside") << QByteArray("currentA") << 12.5 << 12.5;
        QTest::newRow("volts below") << QByteArray("maxVolts") << 0.0 << 0.1;
        QTest::newRow("volts above") << QByteArray("maxVolts") << 30.0 << 24.0;
        QTest::newRow("limit negative") << QByteArray("limitSeconds") << -3.0 << 0.0;
        QTest::newRow("limit inside") << QByteArray("limitSeconds") << 7.5 << 7.5;
    }

    void settersClamp()
    {
        QFETCH(QByteArray, property);
        QFETCH(double, value);
        QFETCH(double, stored);

        TonePlayer player;
        QSignalSpy changed(&player, &TonePlayer::settingsChanged);
        // Setting by name also checks that the property is declared and writable, since
        // setProperty() returns false otherwise.
        QVERIFY(player.setProperty(property.constData(), value));
        QCOMPARE(player.property(property.constData()).toDouble(), stored);
        QVERIFY(player.setProperty(property.constData(), value));
        QCOMPARE(changed.size(), 2); // signalled, changed or not
    }

    void midiParts()
    {
        Rig &rig = *mRig;
        TonePlayer &player = rig.player;
        QCOMPARE(player.midiPreview(), QString());
        QSignalSpy errors(&player, &TonePlayer::error);
        QVERIFY(!player.playMidi());
        QCOMPARE(errors.last().at(0).toString(), QString("No MIDI file loaded."));

        // The # in the name checks the way through a URL: it must come back as part of the name
        // and not start a fragment. Later in the test the same file is loaded by its plain path.
        const QString path = writeFile("two tracks #1.mid", partsFile());
        QSignalSpy partsChanged(&player, &TonePlayer::midiPartsChanged);
        QVERIFY(player.loadMidiFile(QUrl::fromLocalFile(path).toString()));
        QCOMPARE(partsChanged.size(), 1);
        const QVariantList parts = player.midiParts();
        QCOMPARE(parts.size(), 3);
        // A part is one channel of one track. The track name comes first, then the family of its
        // program, and with neither the label ends at the channel.
        const QStringList labels{"Track 1, channel 1: Piano solo", "Track 2, channel 2: Strings",
                                 "Track 2, channel 3"};
        const QStringList details{"4 notes, up to 4 at once, from 0.0 s",
                                  "2 notes, up to 1 at once, from 0.0 s",
                                  "1 notes, up to 1 at once, from 1.5 s"};
        for (int i = 0; i < 3; ++i) {
            const QVariantMap part = parts.at(i).toMap();
            QCOMPARE(part.value("label").toString(), labels.at(i));
            QCOMPARE(part.value("detail").toString(), details.at(i));
            QCOMPARE(part.value("enabled").toBool(), true);
        }
        QCOMPARE(parts.at(0).toMap().value("notes").toInt(), 4);
        QCOMPARE(parts.at(0).toMap().value("polyphony").toInt(), 4);

        // Four notes at once share the current, so each gets 6 / 4 = 1.5 A. At 0.5 s five notes
        // sound together, 50, 60, 62, 64 and 65, so one is left out.
        player.setCurrentA(6);
        QCOMPARE(
            player.midiPreview(),
            QString(
                "7 notes, up to 5 at once: each note gets 1.5 A, and 1 are left out (more than 4 at once)."));
        player.setMidiPartEnabled(1, false);
        QCOMPARE(partsChanged.size(), 2);
        player.setMidiPartEnabled(1, false); // unchanged
        player.setMidiPartEnabled(7, true);  // no such part
        QCOMPARE(partsChanged.size(), 2);
        QCOMPARE(player.midiParts().at(1).toMap().value("enabled").toBool(), false);
        // Without the strings, four piano notes and the single one on channel 3 remain, and no
        // more than four sound at once.
        QCOMPARE(player.midiPreview(), QString("5 notes, up to 4 at once: each note gets 1.5 A."));

        player.setMidiPartEnabled(0, false);
        player.setMidiPartEnabled(2, false);
        QCOMPARE(player.midiPreview(), QString("No part chosen."));
        QVERIFY(!player.playMidi());
        QCOMPARE(errors.last().at(0).toString(), QString("No part chosen."));

        // A second load enables every part again, and plays them.
        rig.now = 0;
        rig.sent->clear();
        QVERIFY(player.playMidiFile(path));
        QCOMPARE(player.midiParts().at(0).toMap().value("enabled").toBool(), true);
        QCOMPARE(player.midiParts().at(1).toMap().value("enabled").toBool(), true);
        QTRY_COMPARE(rig.repl().size(), 1);
        // The last note ends at 2.0 s, and the title is the file name without its folder.
        QCOMPARE(player.summary(),
                 QString("two tracks #1.mid: 2.0 s at 6.0 A, 1 notes left out (more than 4 at once)"));
    }

    void midiFilesThatDoNotLoad()
    {
        TonePlayer &player = mRig->player;
        QSignalSpy errors(&player, &TonePlayer::error);
        QSignalSpy finished(&player, &TonePlayer::finished);
        const QString good = writeFile("good.mid", partsFile());
        // Loaded first, so that the failures below can show whether its three parts stay.
        QVERIFY(player.loadMidiFile(good));

        const QString missing = mDir.filePath("missing.mid");
        QVERIFY(!player.loadMidiFile(missing));
        QCOMPARE(errors.last().at(0).toString(), QString("Could not open %1.").arg(missing));
        QCOMPARE(player.midiParts().size(), 3);

        // Refused before it is read.
        const QString huge = mDir.filePath("huge.mid");
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte over the limit, made by resizing so that no data has to be written. The
            // block closes the file before it is loaded.
            QVERIFY(f.resize(TonePlayer::maxMidiFileBytes + 1));
        }
        QVERIFY(!player.loadMidiFile(huge));
        QCOMPARE(errors.last().at(0).toString(),
                 QString("%1 is larger than 64 MiB, too large for a MIDI tune.").arg(huge));
        QCOMPARE(player.midiParts().size(), 3);

        // A file the reader refuses replaces the parts.
        const QString drums = writeFile("drums.mid", file(0, 480, {on(0, 9, 36) + off(480, 9, 36)}));
        QVERIFY(!player.playMidiFile(drums));
        QCOMPARE(errors.last().at(0).toString(),
                 QString("The MIDI file has no notes outside the drum channel."));
        QVERIFY(player.midiParts().isEmpty());
        QVERIFY(finished.isEmpty());
    }

    void playsOnTheSimulatedController()
    {
        RuxoInterface ruxo;
        // This test makes its own session and player and leaves the rig alone, so the session's
        // configurations have to be loaded here too.
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectVirtual();
        QTRY_VERIFY_WITH_TIMEOUT(ruxo.fwRx(), 5000);
        TonePlayer player;
        qint64 now = 0;
        player.setRuxo(&ruxo);
        player.setClock([&now] { return now; });
        QSignalSpy sent(ruxo.commands(), &Commands::dataToSend);
        QSignalSpy errors(&player, &TonePlayer::error);
        QSignalSpy finished(&player, &TonePlayer::finished);
        QVERIFY(player.playRtttl("Sim:d=8,o=5,b=180:c,e,g,c6"));
        auto replCount = [&sent] {
            return std::count_if(sent.cbegin(), sent.cend(), [](const QList<QVariant> &args) {
                return quint8(args.at(0).toByteArray().at(0)) == COMM_LISP_REPL_CMD;
            });
        };
        // The motor configuration is read in real time, with the clock still at 0; the first setup
        // command shows that it has come.
        QTRY_COMPARE_WITH_TIMEOUT(replCount(), 1, 5000);
        // The lambda reads `now` by reference, so the loop variable itself is the player's clock.
        // Ten seconds bound the loop in case the tune never finishes.
        for (now = 50; now < 10000 && finished.isEmpty(); now += TonePlayer::tickMs)
            QMetaObject::invokeMethod(&player, "onTick");
        QCOMPARE(finished.size(), 1);
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().at(0).toString()));
        // Three setup commands and one chunk, since the whole tune fits into 2 s.
        QCOMPARE(replCount(), 4);
        // An eighth at 180 beats is 166.7 ms, and four of them make 0.67 s, shown as 0.7. No
        // current was set here, so 5.0 A is the player's default.
        QVERIFY(player.summary().startsWith("Sim: 0.7 s at 5.0 A"));
        QVERIFY(ruxo.isPortConnected());
    }
};

QTEST_GUILESS_MAIN(TestTonePlayer)
#include "tst_toneplayer.moc"
