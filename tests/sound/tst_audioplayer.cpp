// The audio stream player against the fake board (a scripted audio stream
// and a motor of 0.05 ohm and 0.1 mH) and the simulated controller: packets
// and credit, lost replies, a silent or refusing controller, underruns, the
// summary, and clip files. The reply clock is the test's where time matters;
// the status timer's slot is driven by hand.
#include "fakeboard.h"
#include "fakeboardmotor.h"
#include "motorboard.h"
#include "testhome.h"
#include "wavbuilder.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "links/linkmanager.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "sound/audioplayer.h"
#include "virtual/virtualruxolink.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The tests compare error texts in full, so a change of wording in the player has to be made here
// as well.
const QString motorMessage =
    QStringLiteral("The motor has no measured resistance and inductance, so there is no "
                   "safe volume to play at. Run motor detection first.");
const QString silentMessage =
    QStringLiteral("The controller stopped answering. Does its firmware have the audio stream?");

using motorboard::audioStatus;

// A session on the fake board whose audio stream answers as `answer` says
// (nothing when it returns an empty payload), and a player on it.
struct Rig
{
    // The members are destroyed in reverse order: the player goes before the session it points to,
    // and the board, on which the motor was built, goes last.
    std::unique_ptr<FakeBoard> board = std::make_unique<FakeBoard>();
    std::unique_ptr<RuxoInterface> ruxo;
    std::unique_ptr<FakeBoardMotor> motor;
    AudioPlayer player;
    // The player's clock in milliseconds. It stands at 0 until a test or its answer moves it, so a
    // slow machine cannot run into the player's time limits by itself.
    qint64 now = 0;
    // Receives the sub-command and the bytes after it. While it is unset the board stays silent on
    // the audio stream, which silentControllerFailsAfter2000ms() relies on.
    std::function<QByteArray(int sub, const QByteArray &data)> answer;

    // Brings up the board, then the session, then the player. It returns false if the board cannot
    // listen or the firmware version has not been read within five seconds.
    bool start(double ohm = 0.05, double henry = 0.0001)
    {
        if (!board->listen())
            return false;
        ruxo = std::make_unique<RuxoInterface>();
        // The parameter layouts have to be loaded before install(), which serializes both
        // configurations and sets motor values by name.
        ruxo->parameterSets()->configLoadLatest();
        motor = motorboard::install(*board, *ruxo, ohm, henry);
        // The handler looks at `answer` on each request, so a test can set or replace it after the
        // rig has started.
        board->board().respond(COMM_AUDIO_STREAM, [this](const QByteArray &request) {
            const QByteArray reply = answer ? answer(quint8(request.at(1)), request.mid(2)) : QByteArray();
            return reply.isEmpty() ? FakeBoard::Reply{} : FakeBoard::Reply{{reply}};
        });
        ruxo->connectTcp(QStringLiteral("127.0.0.1"), board->port());
        if (!QTest::qWaitFor([&] { return ruxo->fwRx(); }, 5000))
            return false;
        player.setRuxo(ruxo.get());
        player.setClock([this] { return now; });
        return true;
    }

    // The audio-stream requests the board received: sub-command and data.
    QList<QPair<int, QByteArray>> requests() const
    {
        QList<QPair<int, QByteArray>> out;
        // A received payload starts with its command byte and then the sub-command. Anything
        // shorter, or for another command, is passed over, among it the configuration reads.
        for (const QByteArray &p : board->received) {
            if (p.size() >= 2 && quint8(p.at(0)) == COMM_AUDIO_STREAM)
                out.append({quint8(p.at(1)), p.mid(2)});
        }
        return out;
    }
    QList<int> dataSizes() const
    {
        QList<int> sizes;
        for (const auto &r : requests()) {
            if (r.first == AudioPlayer::StreamData)
                sizes << int(r.second.size());
        }
        return sizes;
    }
    int count(int sub) const
    {
        int n = 0;
        for (const auto &r : requests())
            n += r.first == sub ? 1 : 0;
        return n;
    }
    // Sets the clock first, because the slot reads it. Player and test share a thread, so the slot
    // has finished by the time this returns, but what it sent still has to reach the board.
    void tickAt(qint64 ms)
    {
        now = ms;
        // The slot is found by name at run time, so renaming it in the player would still compile
        // and the ticks would silently do nothing.
        QMetaObject::invokeMethod(&player, "onStatusTimer");
    }
};

// Finds one of the player's timers by its object name. The result is null if the name does not
// match, and the tests use it without checking.
QTimer *timerOf(AudioPlayer &player, const char *name)
{
    return player.findChild<QTimer *>(QString::fromLatin1(name));
}

} // namespace

// Each test gets a fresh rig from init(), and cleanup() destroys it, so clocks, answers and
// recorded requests do not carry over. The home and the folder with the clips last for the whole
// run.
class TestAudioPlayer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<Rig> mRig;
    QTemporaryDir mDir;

    // A mono 16-bit clip at 12 kHz of `samples` samples: played at 12 kHz
    // it prepares to exactly that many.
    QString clip(const QString &name, int samples)
    {
        const QString path = mDir.filePath(name);
        QFile f(path);
        // The length goes in as seconds: 1000 samples are 1000 / 12000 s, and the player cuts them
        // into packets of 400, 400 and 200.
        const QByteArray data = wav::sine16(12000, samples / 12000.0, 440);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return {};
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_audioplayer"));
        // playsOnTheSimulatedController() needs this link kind; the other tests reach the fake
        // board over TCP or use no link.
        LinkManager::registerKind(Link::KindVirtual, &VirtualRuxoLink::create);
    }

    void init()
    {
        mRig = std::make_unique<Rig>();
        // If this fails, Qt Test skips the test function, so no test runs on a half-connected rig.
        QVERIFY(mRig->start());
    }

    void cleanup() { mRig.reset(); }

    void packetsOfAtMost400()
    {
        Rig &rig = *mRig;
        rig.answer = [](int sub, const QByteArray &) { return audioStatus(sub, 12, 0, 0, true); };
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QSignalSpy errors(&rig.player, &AudioPlayer::error);
        QSignalSpy progress(&rig.player, &AudioPlayer::progress);
        // A file URL is accepted here, and most other tests pass a plain path.
        QVERIFY(rig.player.playFile(QUrl::fromLocalFile(clip("short.wav", 1000)).toString()));
        QVERIFY(rig.player.isPlaying());
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(errors.isEmpty());
        // The argument of finished() is the number of underruns.
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QCOMPARE(rig.dataSizes(), (QList<int>{400, 400, 200}));
        QVERIFY(!rig.player.isPlaying());
        // Start first; the stop once the queue is empty.
        QTRY_COMPARE(rig.count(AudioPlayer::StreamStop), 1);
        QCOMPARE(rig.requests().first().first, int(AudioPlayer::StreamStart));
        QCOMPARE(rig.requests().last().first, int(AudioPlayer::StreamStop));
        // Progress carries the position and the total, both in seconds, and the last report must
        // reach the total.
        QCOMPARE(progress.last().at(1).toDouble(), 1000 / 12000.0);
        QCOMPARE(progress.last().at(0).toDouble(), 1000 / 12000.0);
    }

    void creditFollowsFreeSlotsLessPending()
    {
        Rig &rig = *mRig;
        // The start is answered with 12 free slots; data replies are the test's.
        rig.answer = [](int sub, const QByteArray &) {
            return sub == AudioPlayer::StreamStart ? audioStatus(sub, 12, 0, 0, true) : QByteArray();
        };
        QVERIFY(rig.player.playFile(clip("long.wav", 60 * 400)));
        // The clip has 60 packets, so it cannot run out here. The start's 12 free slots pay for 12
        // of them, and as none is answered the credit is then used up.
        QTRY_COMPARE(rig.dataSizes().size(), 12);
        // A packet too many would need time to cross the socket, so the count is looked at again
        // after a pause.
        QTest::qWait(50);
        QCOMPARE(rig.dataSizes().size(), 12);

        // One answer showing 1 free slot while 11 are unanswered: none.
        rig.board->sendPayload(audioStatus(AudioPlayer::StreamData, 1, 10, 0, true));
        QTest::qWait(100);
        QCOMPARE(rig.dataSizes().size(), 12);
        // The next, with 3 free and 10 unanswered: none either; then a reply
        // with 12 free and 9 unanswered sends 3.
        rig.board->sendPayload(audioStatus(AudioPlayer::StreamData, 3, 9, 0, true));
        // Free slots less unanswered packets gives 1 - 11 and 3 - 10 for the first two replies,
        // both below zero, and 12 - 9 = 3 for this one.
        rig.board->sendPayload(audioStatus(AudioPlayer::StreamData, 12, 0, 0, true));
        QTRY_COMPARE(rig.dataSizes().size(), 15);
        QTest::qWait(50);
        QCOMPARE(rig.dataSizes().size(), 15);
        QVERIFY(rig.player.isPlaying());
    }

    void lostRepliesAreForgottenAfter500ms()
    {
        Rig &rig = *mRig;
        // Data replies are lost; status requests are answered.
        rig.answer = [](int sub, const QByteArray &) {
            return sub == AudioPlayer::StreamData ? QByteArray() : audioStatus(sub, 12, 0, 0, true);
        };
        QVERIFY(rig.player.playFile(clip("lost.wav", 60 * 400)));
        QTRY_COMPARE(rig.dataSizes().size(), 12);
        timerOf(rig.player, "statusTimer")->stop(); // the test ticks
        rig.tickAt(100);
        // At exactly 500 ms the packets still count as pending; the limit has to be passed.
        rig.tickAt(500);
        QTest::qWait(50);
        QCOMPARE(rig.count(AudioPlayer::StreamStatus), 0);
        rig.tickAt(501); // more than 500 ms after the start reply, read at clock 0
        QTRY_COMPARE(rig.count(AudioPlayer::StreamStatus), 1);
        // Its answer shows 12 free slots and nothing pending: 12 more.
        QTRY_COMPARE(rig.dataSizes().size(), 24);
        QVERIFY(rig.player.isPlaying());
    }

    void silentControllerFailsAfter2000ms()
    {
        Rig &rig = *mRig;
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QSignalSpy errors(&rig.player, &AudioPlayer::error);
        QVERIFY(rig.player.playFile(clip("silent.wav", 4000)));
        // Waits until the configuration has been read and the start has gone out. The clock still
        // stands at 0, so the silence is measured from there.
        QTRY_COMPARE(rig.count(AudioPlayer::StreamStart), 1);
        QVERIFY(timerOf(rig.player, "statusTimer")->isActive());
        // Twenty ticks up to and including 2000 ms must change nothing; the failure comes with the
        // first tick beyond it.
        for (qint64 t = 100; t <= 2000; t += 100)
            rig.tickAt(t);
        QVERIFY(errors.isEmpty());
        QVERIFY(rig.player.isPlaying());
        rig.tickAt(2001);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toString(), silentMessage);
        // A failure reports finished() as well as the error, so a listener waiting for the end is
        // told in either case.
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.player.isPlaying());
        QVERIFY(!timerOf(rig.player, "statusTimer")->isActive());
        QTest::qWait(50);
        QCOMPARE(rig.count(AudioPlayer::StreamStop), 0); // a failure sends no stop
    }

    void refusedStart()
    {
        Rig &rig = *mRig;
        // A reply to the start whose playing flag is off counts as a refusal, even though it shows
        // 12 free slots.
        rig.answer = [](int sub, const QByteArray &) { return audioStatus(sub, 12, 0, 0, false); };
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QSignalSpy errors(&rig.player, &AudioPlayer::error);
        QVERIFY(rig.player.playFile(clip("refused.wav", 4000)));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(errors.first().at(0).toString(), QString("The controller refused the stream."));
        QTest::qWait(50);
        QCOMPARE(rig.count(AudioPlayer::StreamStop), 0);
        QCOMPARE(rig.dataSizes().size(), 0);
    }

    void underrunsAreCountedUntilTheLastSample()
    {
        Rig &rig = *mRig;
        int dataReplies = 0;
        bool drained = false;
        // Every reply reports 3 underruns and a packet in the queue until the
        // test drains it; the drained queue has counted more underruns,
        // which are not the clip's.
        rig.answer = [&](int sub, const QByteArray &) {
            if (sub == AudioPlayer::StreamData)
                ++dataReplies;
            // Only a status reply can show the queue as drained, and only after the test says so.
            const bool empty = drained && sub == AudioPlayer::StreamStatus;
            return audioStatus(sub, empty ? 12 : 11, empty ? 0 : 1, empty ? 5 : 3, true);
        };
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QVERIFY(rig.player.playFile(clip("gaps.wav", 2000)));
        // 2000 samples make five packets, so after the fifth reply the player has nothing more to
        // send.
        QTRY_COMPARE(dataReplies, 5);
        QTest::qWait(250);
        QVERIFY(finished.isEmpty()); // the queue still holds a packet
        drained = true;
        // The clock stands at 0, so these status requests do not come from the 500 ms limit: once
        // its samples are sent, the player polls until the queue is empty.
        QTRY_COMPARE(finished.size(), 1);
        // The count stays at the 3 reported while samples were still queued, not the 5 that came
        // with the empty queue.
        QCOMPARE(finished.first().at(0).toInt(), 3);
    }

    void summaryNamesTheClip()
    {
        Rig &rig = *mRig;
        // The start is read at 100 ms, the stream drains at 2700 ms.
        rig.answer = [&rig](int sub, const QByteArray &) {
            // The answers move the clock themselves: 2700 - 100 ms gives the 2.6 s in the final
            // summary, while the clip's own length is 30000 / 12000 = 2.5 s.
            rig.now = sub == AudioPlayer::StreamStart ? 100 : 2700;
            return audioStatus(sub, 12, 0, 0, true);
        };
        // 10 A would take about 6.3 V on this motor, as exportWritesAClipFile() works out, so this
        // ceiling decides the volts shown and sent.
        rig.player.setMaxVolts(3.14159);
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QStringList whilePlaying;
        connect(&rig.player, &AudioPlayer::progress, this, [&] { whilePlaying << rig.player.summary(); });
        QVERIFY(rig.player.playFile(clip("bell.wav", 30000)));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!whilePlaying.isEmpty());
        QCOMPARE(whilePlaying.first(), QString("bell.wav: 2.5 s at 12000 Hz, 10.0 A (3.14 V), smoothed"));
        QCOMPARE(rig.player.summary(),
                 QString("bell.wav: 2.5 s at 12000 Hz, 10.0 A (3.14 V), smoothed, played in 2.6 s"));
        // The start request carries the rate, the volts and the smoothing.
        QCOMPARE(rig.requests().first().second, AudioPlayer::startPayload(12000, 3.14159, true));
        rig.player.setSmooth(false);
        // A new rate changes the number of samples sent but not the clip's length, so the summary
        // still says 2.5 s.
        rig.player.setRate(8000);
        QVERIFY(rig.player.playFile(clip("bell.wav", 30000)));
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY(rig.player.summary().startsWith("bell.wav: 2.5 s at 8000 Hz, 10.0 A (3.14 V), played in "));
    }

    void aNewPlayDoesNotPumpTheOldClip()
    {
        Rig &rig = *mRig;
        rig.answer = [](int sub, const QByteArray &) {
            return sub == AudioPlayer::StreamStart ? audioStatus(sub, 2, 0, 0, true) : QByteArray();
        };
        QVERIFY(rig.player.playFile(clip("first.wav", 60 * 400)));
        QTRY_COMPARE(rig.dataSizes().size(), 2);
        // The board reads its configuration slowly now.
        const QList<QByteArray> before = rig.board->received;
        // With this command unanswered the second play stays at its configuration read, which is
        // the moment the test is about.
        rig.board->board().silence(COMM_GET_MCCONF);
        QVERIFY(rig.player.playFile(clip("second.wav", 4000)));
        // The status timer belongs to the stream and the configuration timer to the read before
        // it, so their states show which phase the player is in.
        QVERIFY(!timerOf(rig.player, "statusTimer")->isActive());
        QVERIFY(timerOf(rig.player, "configTimer")->isActive());
        rig.board->sendPayload(audioStatus(AudioPlayer::StreamData, 12, 0, 0, true));
        QTest::qWait(100);
        // That late reply offered 12 free slots. Still no packet may follow, from the old clip or
        // from the new one, whose stream has not started.
        QCOMPARE(rig.dataSizes().size(), 2);
        QVERIFY(rig.player.isPlaying());
    }

    void failuresBeforeStreaming_data()
    {
        QTest::addColumn<double>("ohm");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("result");
        // playFile() returns true here because the motor's values are read only afterwards, and
        // the failure then arrives by signal. Without a connection it fails at once and returns
        // false.
        QTest::newRow("unmeasured motor") << 0.0 << true << motorMessage << true;
        QTest::newRow("not connected") << 0.05 << false << QString("Not connected.") << false;
    }

    void failuresBeforeStreaming()
    {
        QFETCH(double, ohm);
        QFETCH(bool, connected);
        QFETCH(QString, message);
        QFETCH(bool, result);
        Rig &rig = *mRig;
        // Changed after the session connected, yet the player sees it, because each play reads the
        // configuration from the board again.
        rig.motor->setStored(-1, QStringLiteral("foc_motor_r"), ohm);
        if (!connected)
            rig.player.setRuxo(nullptr);
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QSignalSpy errors(&rig.player, &AudioPlayer::error);
        QCOMPARE(rig.player.playFile(clip("x.wav", 4000)), result);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toString(), message);
        QVERIFY(!rig.player.isPlaying());
        QCOMPARE(rig.count(AudioPlayer::StreamStart), 0);
    }

    void filesWithoutSoundOnlyReport()
    {
        Rig &rig = *mRig;
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QSignalSpy errors(&rig.player, &AudioPlayer::error);
        QSignalSpy playing(&rig.player, &AudioPlayer::playingChanged);
        const QString empty = mDir.filePath("empty.wav");
        QFile f(empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A well-formed file whose data chunk is empty: it loads without an error of its own, and
        // the player supplies the message.
        f.write(wav::riff(wav::fmt(1, 1, 8000, 16) + wav::chunk("data", {})));
        f.close();
        QVERIFY(!rig.player.playFile(empty));
        QCOMPARE(errors.last().at(0).toString(), empty + " has no sound in it.");
        QVERIFY(!rig.player.playFile(mDir.filePath("none.wav")));
        QCOMPARE(errors.last().at(0).toString(), "Could not open " + mDir.filePath("none.wav") + ".");
        // Neither clip got as far as playing, so there is no end to report, unlike the failures in
        // failuresBeforeStreaming().
        QVERIFY(finished.isEmpty());
        QVERIFY(playing.isEmpty());
    }

    void stopWhileIdleSendsTheStopOnly()
    {
        Rig &rig = *mRig;
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QSignalSpy playing(&rig.player, &AudioPlayer::playingChanged);
        rig.player.stop();
        // Even an idle player sends the stop, so a stream it does not know about is ended too.
        QTRY_COMPARE(rig.count(AudioPlayer::StreamStop), 1);
        QVERIFY(finished.isEmpty());
        QVERIFY(playing.isEmpty());
    }

    void stopWhileStreaming()
    {
        Rig &rig = *mRig;
        rig.answer = [](int sub, const QByteArray &) {
            return sub == AudioPlayer::StreamStart ? audioStatus(sub, 12, 0, 0, true) : QByteArray();
        };
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QVERIFY(rig.player.playFile(clip("long.wav", 60 * 400)));
        QTRY_COMPARE(rig.dataSizes().size(), 12);
        rig.player.stop();
        // Checked without waiting: stop() ends the clip on the player's side before it returns,
        // while the request reaches the board later.
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.player.isPlaying());
        QTRY_COMPARE(rig.count(AudioPlayer::StreamStop), 1);
        QTest::qWait(50);
        // Counted again after a pause, as ending the clip must not send a second stop.
        QCOMPARE(rig.count(AudioPlayer::StreamStop), 1);
    }

    // Values out of range are moved to the nearest bound. The checks cover rates from 4000 to
    // 16000, a high-pass from 50 to 2000 Hz and compression from 0 to 10. The current is capped at
    // 60, the volts start at 0.1 and the limit at 0.
    void settersClamp()
    {
        AudioPlayer p;
        p.setRate(22050);
        QCOMPARE(p.rate(), 16000);
        p.setRate(4000);
        QCOMPARE(p.rate(), 4000);
        p.setRate(100);
        QCOMPARE(p.rate(), 4000);
        p.setHighpassHz(10);
        QCOMPARE(p.highpassHz(), 50.0);
        p.setHighpassHz(5000);
        QCOMPARE(p.highpassHz(), 2000.0);
        p.setCompress(20);
        QCOMPARE(p.compress(), 10.0);
        p.setCompress(-1);
        QCOMPARE(p.compress(), 0.0);
        p.setCurrentA(100);
        QCOMPARE(p.currentA(), 60.0);
        p.setMaxVolts(0);
        QCOMPARE(p.maxVolts(), 0.1);
        p.setLimitSeconds(-3);
        QCOMPARE(p.limitSeconds(), 0.0);
    }

    void exportWritesAClipFile()
    {
        Rig &rig = *mRig;
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        QSignalSpy errors(&rig.player, &AudioPlayer::error);
        const QString out = mDir.filePath("short.brdaudio");
        QVERIFY(rig.player.exportFile(clip("short.wav", 1000), QUrl::fromLocalFile(out).toString()));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(errors.isEmpty());
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QVERIFY(!rig.player.isPlaying());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        // The header takes 21 bytes, 8 of fixed head, 9 of start payload and 4 more, and is
        // followed by one byte for each of the 1000 samples.
        QCOMPARE(file.size(), 1021);
        QCOMPARE(file.left(8), QByteArray("BRDA\x01\x0b\xa4\x00", 8));
        // 0.05 ohm and 0.1 mH take 6.3 V for 10 A at 1 kHz, below the 8.5 V ceiling.
        const double volts = 10 * std::sqrt(0.05 * 0.05 + std::pow(2 * M_PI * 1000 * 0.0001, 2));
        QCOMPARE(file.mid(8, 9), AudioPlayer::startPayload(12000, volts, true));
        QCOMPARE(file.mid(17, 4), QByteArray("\x00\x00\x2e\xe0", 4));
        // The file's name, not the folder it is staged in.
        QCOMPARE(rig.player.summary(), "Wrote " + QFileInfo(out).fileName() +
                                           ": short.wav: 0.1 s at 12000 Hz, 10.0 A (6.30 V), smoothed");
        QVERIFY(!rig.player.summary().contains(QFileInfo(out).path()));
        QCOMPARE(rig.requests().size(), 0); // nothing streamed

        // A clip that conditions to nothing gives the header alone.
        rig.player.setLimitSeconds(0.00001);
        // The limit of 0.00001 s is 0.12 of a sample at 12 kHz, so no sample is left.
        QVERIFY(rig.player.exportFile(clip("short.wav", 1000), out));
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(QFileInfo(out).size(), 21);

        // A folder that does not exist fails after the configuration read.
        const int reads = rig.board->receivedCount(COMM_GET_MCCONF);
        const QString missing = mDir.filePath("no/such/folder/x.brdaudio");
        QVERIFY(rig.player.exportFile(clip("short.wav", 1000), missing));
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Could not write x.brdaudio."));
        // One more read shows that the export got as far as the board before it failed on the
        // folder.
        QCOMPARE(rig.board->receivedCount(COMM_GET_MCCONF), reads + 1);
        // The failed export leaves the file written before it as it was.
        QCOMPARE(QFileInfo(out).size(), 21);
    }

    // A length limit shorter than the file cuts the clip, and the summary
    // says so; a file within the limit is not said to be cut.
    void limitedClipsSayTheyWereCut()
    {
        Rig &rig = *mRig;
        QSignalSpy finished(&rig.player, &AudioPlayer::finished);
        const QString out = mDir.filePath("cut.brdaudio");
        rig.player.setLimitSeconds(1.5);
        QVERIFY(rig.player.exportFile(clip("three.wav", 36000), out));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(rig.player.summary(), "Wrote cut.brdaudio: three.wav: 1.5 s at 12000 Hz, 10.0 A (6.30 V), "
                                       "smoothed, cut from a longer file");
        // The 21 bytes of header, then 1.5 s at 12000 samples a second.
        QCOMPARE(QFileInfo(out).size(), 21 + 18000);
        rig.player.setLimitSeconds(3.5);
        QVERIFY(rig.player.exportFile(clip("three.wav", 36000), out));
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(rig.player.summary(),
                 "Wrote cut.brdaudio: three.wav: 3.0 s at 12000 Hz, 10.0 A (6.30 V), smoothed");
    }

    void playsOnTheSimulatedController()
    {
        // The fake board is not needed here, and the player below runs on its own clock instead of
        // the rig's.
        mRig.reset();
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectVirtual();
        QTRY_VERIFY_WITH_TIMEOUT(ruxo.fwRx(), 5000);
        AudioPlayer player;
        player.setRuxo(&ruxo);
        // There is no board to record requests, so the spy collects the payloads as the session
        // sends them. It has to exist before the clip starts.
        QSignalSpy sent(ruxo.commands(), &Commands::dataToSend);
        QSignalSpy errors(&player, &AudioPlayer::error);
        QSignalSpy finished(&player, &AudioPlayer::finished);
        QVERIFY(player.playFile(clip("two.wav", 24000)));
        // The clip lasts two seconds, so the wait is longer than the default of five, to leave
        // room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().at(0).toString()));
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QByteArray start;
        for (const QList<QVariant> &args : sent) {
            const QByteArray p = args.at(0).toByteArray();
            // Sub-command 0 is the start; the first one found is kept.
            if (p.size() > 1 && quint8(p.at(0)) == COMM_AUDIO_STREAM && p.at(1) == 0) {
                start = p;
                break;
            }
        }
        // Pins the whole start request, so a change in its encoding, or in the simulated motor's
        // values behind the volts, shows up here.
        QCOMPARE(start.toHex(' '), QByteArray("a4 00 46 3b 80 00 3f 25 5e a4 01"));
        QVERIFY(
            player.summary().startsWith("two.wav: 2.0 s at 12000 Hz, 10.0 A (0.65 V), smoothed, played in "));
    }
};

QTEST_GUILESS_MAIN(TestAudioPlayer)
#include "tst_audioplayer.moc"
