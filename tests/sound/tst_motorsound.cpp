// Notes into tone events for the four-voice generator and into the LispBM
// commands that play them: voltages, voices, vibrato density, shared
// current, chunk texts and the player program.
#include "sound/midifile.h"
#include "sound/motorsound.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

namespace {

// Resistance in ohms and, on the next line, inductance in henries, passed to the event builder in
// that order. Expected voltages are mostly computed from the same pair, so those tests hold for
// other values too; the capped case in sharedCurrent does rely on their size.
const double r = 0.05;
const double l = 0.0001;

// Times are in milliseconds, while the events made from them count in seconds. The default vibrato
// of 0 Hz yields no pitch steps, so such a note gives at most a start and a release.
MidiNote midi(double start, double end, int note, double vibratoHz = 0, double depthHz = 0)
{
    MidiNote n;
    n.startMs = start;
    n.endMs = end;
    n.note = note;
    n.vibratoHz = vibratoHz;
    n.vibratoDepthHz = depthHz;
    return n;
}

// Voice and frequency of each event, "v:hz" rounded to whole hertz.
QStringList voicing(const QList<MotorSound::Event> &events)
{
    // A release has 0 Hz and so appears as "v:0". List order is kept, which lets a test check both
    // which voice was chosen and when it was freed.
    QStringList out;
    for (const MotorSound::Event &e : events)
        out << QStringLiteral("%1:%2").arg(e.voice).arg(qRound(e.freqHz));
    return out;
}

} // namespace

// Qt Test runs a slot once for each row its _data partner adds, pairing them by name, so renaming
// one of the two means renaming the other. The class is declared in a .cpp file, which is why the
// .moc file is included at the end.
class TestMotorSound : public QObject
{
    Q_OBJECT

private slots:
    void toneVoltage_data();
    void toneVoltage();
    void checkMotor_data();
    void checkMotor();
    void toneNoteEvents();
    void groups_data();
    void groups();
    void voiceStealing_data();
    void voiceStealing();
    void releaseBeforeStart();
    void sharedCurrent();
    void silenceBeforeTheFirstNoteIsSkipped();
    void pitchStepInterval_data();
    void pitchStepInterval();
    void vibratoSteps();
    void chunksStayShortAndTimed();
    void lispProgram();
};

void TestMotorSound::toneVoltage_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("maxVolts");
    QTest::addColumn<double>("volts");

    // At 0 Hz the inductance adds nothing: 5 A x 0.1 ohm = 0.5 V.
    QTest::newRow("0 Hz is current times R") << 0.0 << 24.0 << 0.5;
    // The reactance is 2 x pi x 1000 x 0.0001 = 0.628 ohm. With 0.1 ohm of resistance the
    // impedance is sqrt(0.01 + 0.395) = 0.636 ohm, and 5 A through it needs 3.18 V.
    QTest::newRow("1000 Hz") << 1000.0 << 24.0 << 5 * std::sqrt(0.01 + std::pow(2 * M_PI * 1000 * 0.0001, 2));
    // The same tone would need 3.18 V, so a limit of 2 V must win.
    QTest::newRow("ceiling") << 1000.0 << 2.0 << 2.0;
}

void TestMotorSound::toneVoltage()
{
    QFETCH(double, hz);
    QFETCH(double, maxVolts);
    QFETCH(double, volts);
    const double got = MotorSound::toneVoltage(hz, 0.1, 0.0001, 5, maxVolts);
    QVERIFY(qAbs(got - volts) < 1e-9);
    // The row's expected value uses the same formula as the code under test, so the worked figure
    // of 3.18 V is checked as well. The ceiling row is kept out by its maxVolts of 2.
    if (hz == 1000 && maxVolts > 3)
        QVERIFY(qAbs(got - 3.18) < 0.005);
}

void TestMotorSound::checkMotor_data()
{
    QTest::addColumn<double>("ohm");
    QTest::addColumn<double>("henry");
    QTest::addColumn<bool>("passes");

    // A zero in either value must be refused on its own, even when the other is usable; a negative
    // value is refused like a zero.
    QTest::newRow("no inductance") << 0.05 << 0.0 << false;
    QTest::newRow("no resistance") << 0.0 << 0.00002 << false;
    QTest::newRow("negative") << -0.05 << 0.00002 << false;
    QTest::newRow("measured") << 0.05 << 0.00002 << true;
}

void TestMotorSound::checkMotor()
{
    QFETCH(double, ohm);
    QFETCH(double, henry);
    QFETCH(bool, passes);
    QString error;
    QCOMPARE(MotorSound::checkMotor(ohm, henry, &error), passes);
    // The message is empty exactly when the check passes, so a caller can test either one.
    QCOMPARE(error.isEmpty(), passes);
    if (!passes)
        QCOMPARE(error,
                 QString("The motor has no measured resistance and inductance, so there is no safe volume "
                         "to play at. Run motor detection first."));
    // The error pointer is optional: the verdict must be the same without it.
    QCOMPARE(MotorSound::checkMotor(ohm, henry, nullptr), passes);
}

void TestMotorSound::toneNoteEvents()
{
    // Each ToneNote is a frequency and a length in milliseconds. An event's delay is the wait
    // since the event before it, so the 250 ms length of the tone turns up as the delay of the
    // rest, and the 100 ms of the rest as the delay of the closing event.
    const QList<MotorSound::Event> events =
        MotorSound::events(QList<ToneNote>{{440, 250}, {0, 100}}, r, l, 5, 24);
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0).delayS, 0.0);
    QCOMPARE(events.at(0).freqHz, 440.0);
    QCOMPARE(events.at(0).volts, MotorSound::toneVoltage(440, r, l, 5, 24));
    QCOMPARE(events.at(1).delayS, 0.25);
    // A rest is an event of 0 Hz and 0 V, the same form as a release.
    QCOMPARE(events.at(1).freqHz, 0.0);
    QCOMPARE(events.at(1).volts, 0.0);
    QCOMPARE(events.at(2).delayS, 0.1);
    QCOMPARE(events.at(2).freqHz, 0.0);
    for (const MotorSound::Event &e : events)
        QCOMPARE(e.voice, 0);

    // The two overloads differ on empty input: a ToneNote list still gets its closing event, while
    // a MidiNote list gives no events at all.
    const QList<MotorSound::Event> none = MotorSound::events(QList<ToneNote>{}, r, l, 5, 24);
    QCOMPARE(none.size(), 1);
    QCOMPARE(none.first().delayS, 0.0);
    QVERIFY(MotorSound::events(QList<MidiNote>{}, r, l, 5, 24, 4, nullptr).isEmpty());
}

void TestMotorSound::groups_data()
{
    QTest::addColumn<double>("delayS");
    QTest::addColumn<int>("voice");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("volts");
    QTest::addColumn<QString>("group");

    // A group is delay in milliseconds, voice, tenths of a hertz and millivolts, all as integers.
    // Here 440.04 Hz becomes 4400.4 and then 4400, and 1.23456 V becomes 1234.56 and then 1235.
    QTest::newRow("rounded") << 0.25 << 1 << 440.04 << 1.23456 << "250 1 4400 1235";
    QTest::newRow("half a millisecond rounds up") << 0.0005 << 0 << 0.0 << 0.0 << "1 0 0 0";
    QTest::newRow("negative halves away from zero") << -0.0005 << 0 << -0.05 << 0.0 << "-1 0 -1 0";
    // Crafted timings far beyond 32 bits are clamped, never wrapped.
    QTest::newRow("clamped high") << 1e12 << 3 << 1e300 << 1e10 << "2147483647 3 2147483647 2147483647";
    QTest::newRow("clamped low") << -1e12 << 0 << 0.0 << 0.0 << "-2147483648 0 0 0";
}

void TestMotorSound::groups()
{
    QFETCH(double, delayS);
    QFETCH(int, voice);
    QFETCH(double, hz);
    QFETCH(double, volts);
    QFETCH(QString, group);

    // One event must give one chunk even when its delay is far over the 2 s limit, as in the
    // clamped high row.
    const QList<MotorSound::Chunk> chunks = MotorSound::streamChunks({{delayS, voice, hz, volts}}, 380, 2.0);
    QCOMPARE(chunks.size(), 1);
    QCOMPARE(chunks.first().command, "(send brd-tone-pid '(brd-tone-chunk (" + group + ")))");
}

void TestMotorSound::voiceStealing_data()
{
    QTest::addColumn<QList<MidiNote>>("notes");
    QTest::addColumn<QStringList>("voicing");
    QTest::addColumn<int>("dropped");

    const double f60 = MidiFile::frequency(60), f62 = MidiFile::frequency(62), f64 = MidiFile::frequency(64),
                 f65 = MidiFile::frequency(65), f67 = MidiFile::frequency(67);
    auto at = [](int voice, double hz) { return QStringLiteral("%1:%2").arg(voice).arg(qRound(hz)); };
    // Note 67 is above the lowest held note, 60, and takes voice 0 from it. The stolen note gets
    // no release of its own, so five starts are followed by four releases, in the order of the
    // notes and not of the voices. A stolen note does not count as dropped.
    QTest::newRow("lowest first: the fifth takes the lowest's voice")
        << QList<MidiNote>{midi(0, 100, 60), midi(0, 100, 62), midi(0, 100, 64), midi(0, 100, 65),
                           midi(0, 100, 67)}
        << QStringList{at(0, f60), at(1, f62), at(2, f64), at(3, f65), at(0, f67),
                       at(1, 0),   at(2, 0),   at(3, 0),   at(0, 0)}
        << 0;
    // Note 60 arrives when four higher notes hold the voices, so it gets no events and counts as
    // dropped.
    QTest::newRow("highest first: the lowest is left out")
        << QList<MidiNote>{midi(0, 100, 67), midi(0, 100, 65), midi(0, 100, 64), midi(0, 100, 62),
                           midi(0, 100, 60)}
        << QStringList{at(0, f67), at(1, f65), at(2, f64), at(3, f62), at(0, 0), at(1, 0), at(2, 0), at(3, 0)}
        << 1;
    // At 100 ms note 67 takes voice 1 from note 60. At 150 ms note 59 lies below all held notes
    // and is dropped. Voice 1 is freed at 200 ms when 67 ends, and the end of the stolen 60 at 300
    // ms adds nothing.
    QTest::newRow("a later note takes the voice of the lowest held")
        << QList<MidiNote>{midi(0, 300, 64), midi(0, 300, 60),   midi(0, 300, 65),
                           midi(0, 300, 62), midi(100, 200, 67), midi(150, 250, 59)}
        << QStringList{at(0, f64), at(1, f60), at(2, f65), at(3, f62), at(1, f67),
                       at(1, 0),   at(0, 0),   at(2, 0),   at(3, 0)}
        << 1;
}

void TestMotorSound::voiceStealing()
{
    QFETCH(QList<MidiNote>, notes);
    QFETCH(QStringList, voicing);
    QFETCH(int, dropped);

    int leftOut = -1;
    const QList<MotorSound::Event> events = MotorSound::events(notes, r, l, 5, 24, 4, &leftOut);
    // The fetched variable hides the helper of the same name, hence the leading colons. The delay
    // check further down skips the row whose fifth note is dropped, because its fifth event is a
    // release; elsewhere the first four notes start at 0, so the fifth delay equals its start
    // time.
    QCOMPARE(::voicing(events), voicing);
    QCOMPARE(leftOut, dropped);
    // A stealing note sounds at once.
    if (notes.at(4).note > notes.at(3).note)
        QCOMPARE(events.at(4).delayS, notes.at(4).startMs / 1000.0 - events.at(3).delayS);
}

void TestMotorSound::releaseBeforeStart()
{
    // One voice: the note ending at 100 ms frees it for the one starting then.
    int dropped = -1;
    // The second note is the lower one on purpose: if its start were handled before the release at
    // 100 ms, it would lose to the held 60 and be dropped.
    const QList<MotorSound::Event> events =
        MotorSound::events(QList<MidiNote>{midi(0, 100, 60), midi(100, 200, 50)}, r, l, 5, 24, 1, &dropped);
    QCOMPARE(voicing(events), (QStringList{"0:262", "0:0", "0:147", "0:0"}));
    QCOMPARE(dropped, 0);
    QCOMPARE(events.at(1).delayS, 0.1);
    QCOMPARE(events.at(2).delayS, 0.0);
}

void TestMotorSound::sharedCurrent()
{
    // Never two at once: every note keeps the full current.
    const QList<MotorSound::Event> single =
        MotorSound::events(QList<MidiNote>{midi(0, 100, 60), midi(100, 200, 64)}, r, l, 6, 24, 4, nullptr);
    // Releases carry 0 Hz and are passed over. The two notes touch at 100 ms, which must not count
    // as an overlap, or each would get 3 A instead of 6 A.
    for (const MotorSound::Event &e : single) {
        if (e.freqHz > 0)
            QCOMPARE(e.volts, MotorSound::toneVoltage(e.freqHz, r, l, 6, 24));
    }

    // Three at once somewhere: each note gets a third, below the ceiling.
    const QList<MotorSound::Event> three = MotorSound::events(
        QList<MidiNote>{midi(0, 300, 60), midi(100, 300, 64), midi(200, 300, 67), midi(400, 500, 72)}, r, l,
        6, 24, 4, nullptr);
    // The share follows the largest overlap in the whole tune: 6 A / 3 = 2 A applies even to note
    // 72, which sounds alone from 400 ms. Counting the starts proves that the loop compared all
    // four notes.
    int sounding = 0;
    for (const MotorSound::Event &e : three) {
        if (e.freqHz > 0) {
            ++sounding;
            QVERIFY(qAbs(e.volts - MotorSound::toneVoltage(e.freqHz, r, l, 2, 24)) < 1e-12);
        }
    }
    QCOMPARE(sounding, 4);

    // The ceiling still holds on the shared current.
    const QList<MotorSound::Event> capped =
        MotorSound::events(QList<MidiNote>{midi(0, 300, 100), midi(0, 300, 101)}, r, l, 60, 3, 4, nullptr);
    // Two notes share 60 A, so each gets 30 A. Note 100 is about 2637 Hz, where the impedance is
    // near 1.66 ohm, which would ask for almost 50 V; the 3 V limit applies instead.
    QCOMPARE(capped.first().volts, 3.0);
}

void TestMotorSound::silenceBeforeTheFirstNoteIsSkipped()
{
    // The note starts at 2 s, yet its event has no delay; the release follows after the note's own
    // length of 0.5 s.
    const QList<MotorSound::Event> events =
        MotorSound::events(QList<MidiNote>{midi(2000, 2500, 69)}, r, l, 5, 24, 4, nullptr);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).delayS, 0.0);
    QCOMPARE(events.at(0).freqHz, 440.0);
    QCOMPARE(events.at(1).delayS, 0.5);
}

void TestMotorSound::pitchStepInterval_data()
{
    QTest::addColumn<int>("voicesAtOnce");
    QTest::addColumn<double>("intervalMs");

    // n notes of 10 Hz vibrato held together: about n x (1000 / interval + 1)
    // changes a second, raised by half until under 31 (40, 60, 90, 135,
    // 202.5, 303.75, 455.625, 683.4375).
    QTest::newRow("one note keeps 40 ms") << 1 << 40.0;
    // At 40 ms two notes make 2 x (25 + 1) = 52 changes a second, at 60 ms about 35, and at 90 ms
    // about 24, the first value under 31.
    QTest::newRow("two notes") << 2 << 90.0;
    QTest::newRow("four notes") << 4 << 202.5;
    // The estimate counts notes, not voices: eight notes on four voices end at a longer interval
    // than four notes do.
    QTest::newRow("eight notes") << 8 << 455.625;
    // Even at 683.4375 ms forty notes make about 98 changes a second, so here the search stops
    // because it has no longer interval to try.
    QTest::newRow("dense passage ends at the last interval") << 40 << 683.4375;
}

void TestMotorSound::pitchStepInterval()
{
    QFETCH(int, voicesAtOnce);
    QFETCH(double, intervalMs);

    QList<MidiNote> notes;
    for (int i = 0; i < voicesAtOnce; ++i)
        notes << midi(0, 10000, 40 + i, 10, 5);
    const QList<MotorSound::Event> events = MotorSound::events(notes, r, l, 5, 24, 4, nullptr);
    // The first pitch steps come one interval after the common start.
    double firstDelay = 0;
    // All notes start together with delay 0, so the first positive delay belongs to a pitch step.
    // The notes last 10 s, which keeps their releases well behind it.
    for (const MotorSound::Event &e : events) {
        if (e.delayS > 0) {
            firstDelay = e.delayS;
            break;
        }
    }
    QVERIFY2(qAbs(firstDelay * 1000 - intervalMs) < 1e-6,
             qPrintable(QString::number(firstDelay * 1000, 'g', 10)));
}

void TestMotorSound::vibratoSteps()
{
    // 5 Hz vibrato of 3 Hz depth on one note of 1 s: steps every 40 ms
    // while t < end - 20 ms, following the sine.
    const QList<MotorSound::Event> events =
        MotorSound::events(QList<MidiNote>{midi(0, 1000, 69, 5, 3)}, r, l, 5, 24, 4, nullptr);
    // One start, the steps and one release. The last step falls at 24 x 40 = 960 ms, since the
    // next, at 1000 ms, is past the 980 ms bound.
    QCOMPARE(events.size(), 1 + 24 + 1);
    QCOMPARE(events.at(1).delayS, 0.04);
    // The sine is taken at the step's own time: sin(1.257) = 0.951, so the pitch is about 442.85
    // Hz.
    QVERIFY(qAbs(events.at(1).freqHz - (440 + 3 * std::sin(2 * M_PI * 5 * 0.04))) < 1e-9);
    QCOMPARE(events.last().freqHz, 0.0);

    // Without vibrato no pitch steps, however dense the tune.
    QList<MidiNote> dense;
    for (int i = 0; i < 100; ++i)
        dense << midi(i * 10, i * 10 + 5, 60);
    QCOMPARE(MotorSound::events(dense, r, l, 5, 24, 4, nullptr).size(), 200);

    // A slow vibrato steps at least every eighth of its period.
    const QList<MotorSound::Event> slow =
        MotorSound::events(QList<MidiNote>{midi(0, 2000, 69, 1, 3)}, r, l, 5, 24, 4, nullptr);
    // At 1 Hz an eighth of the period is 125 ms, which replaces the 40 ms interval. At 5 Hz it
    // would be 25 ms, so the 40 ms stays.
    QCOMPARE(slow.at(1).delayS, 0.125);
}

void TestMotorSound::chunksStayShortAndTimed()
{
    QList<MidiNote> notes;
    // A note starts every 50 ms and lasts 200 ms, so about four overlap, and the vibrato adds
    // pitch steps between starts and releases.
    for (int i = 0; i < 400; ++i)
        notes << midi(i * 50.0, i * 50.0 + 200, 40 + (i * 7) % 50, 6, 4);
    const QList<MotorSound::Event> events = MotorSound::events(notes, r, l, 5, 24, 4, nullptr);
    const QList<MotorSound::Chunk> chunks = MotorSound::streamChunks(events, 380, 2.0);
    QVERIFY(chunks.size() > 10);
    double start = 0;
    qsizetype groups = 0;
    static const QRegularExpression shape(QStringLiteral(
        R"(^\(send brd-tone-pid '\(brd-tone-chunk \((-?\d+ -?\d+ -?\d+ -?\d+)( -?\d+ -?\d+ -?\d+ -?\d+)*\)\)\)$)"));
    for (const MotorSound::Chunk &c : chunks) {
        QVERIFY(c.command.size() <= 380);
        QVERIFY2(shape.match(c.command).hasMatch(), qPrintable(c.command));
        QVERIFY(c.lengthS <= 2.0 + 1e-9);
        // A chunk starts where the lengths of all chunks before it add up to, so the sender can
        // time them without gaps.
        QVERIFY(qAbs(c.startS - start) < 1e-9);
        start += c.lengthS;
        // This counts numbers, not groups: the fixed text has three spaces, and n numbers have n -
        // 1 between them. One event has 6 spaces, giving 6 - 3 + 1 = 4 numbers, hence the division
        // by 4 below.
        groups += c.command.count(QLatin1Char(' ')) - 3 + 1;
    }
    QCOMPARE(groups / 4, events.size());

    // One event longer than the limit makes a chunk of its own.
    const QList<MotorSound::Chunk> longOne =
        MotorSound::streamChunks({{0, 0, 440, 1}, {3.5, 0, 0, 0}, {0.5, 0, 0, 0}}, 380, 2.0);
    // The 3.5 s event fits neither with the one before nor with the one after, so it stands alone.
    // The first chunk has length 0, which puts the third at 3.5 s.
    QCOMPARE(longOne.size(), 3);
    QCOMPARE(longOne.at(1).lengthS, 3.5);
    QCOMPARE(longOne.at(2).startS, 3.5);
    QVERIFY(MotorSound::streamChunks({}, 380, 2.0).isEmpty());
}

void TestMotorSound::lispProgram()
{
    const QStringList setup = MotorSound::streamSetup(4711);
    QCOMPARE(setup.size(), 3);
    // The player walks the list four numbers at a time. It compares its generation again after the
    // sleep, because a halt or a new player may have come meanwhile. The numbers are scaled back
    // to seconds, hertz and volts, and a silent event plays 500 Hz at 0 V in place of 0 Hz.
    QCOMPARE(
        setup.at(0),
        QString(
            "(defun brd-tone-run (g l) (if (or (eq l nil) (not (eq g brd-tone-gen))) nil (progn (sleep (/ "
            "(ix l 0) 1000.0)) (if (eq g brd-tone-gen) (foc-play-tone (ix l 1) (if (> (ix l 2) 0) (/ (ix l "
            "2) 10.0) 500) (/ (ix l 3) 1000.0))) (brd-tone-run g (drop l 4)))))"));
    // Without a chunk for 5 s the loop stops the tone and ends, as the timeout branch does not
    // call it again. A player of an older generation leaves the sound alone, so it cannot cut off
    // its successor.
    QCOMPARE(
        setup.at(1),
        QString("(defun brd-tone-loop (g) (recv-to 5.0 (timeout (if (eq g brd-tone-gen) (foc-play-stop))) "
                "((brd-tone-chunk (? l)) (progn (brd-tone-run g l) (if (eq g brd-tone-gen) (brd-tone-loop "
                "g))))))"));
    // The generation is defined before the spawn, since the new thread compares its argument with
    // it.
    QCOMPARE(setup.at(2),
             QString("(progn (def brd-tone-gen 4711) (def brd-tone-pid (spawn brd-tone-loop 4711)))"));
    // Setting the generation to 0 comes first: a player still in its sleep then no longer matches
    // and cannot start another tone after the stop.
    QCOMPARE(MotorSound::haltCommand(), QString("(progn (def brd-tone-gen 0) (foc-play-stop))"));
}

QTEST_GUILESS_MAIN(TestMotorSound)
#include "tst_motorsound.moc"
