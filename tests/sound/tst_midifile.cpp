// Standard MIDI Files read into timed notes, over small fixtures built here:
// timing and tempo, note pairing, running status, track names, every
// refusal; then parts, polyphony, families and frequencies.
#include "midibuilder.h"

#include "sound/midifile.h"

#include <QTest>

using namespace midi;

namespace {

// start, end, note, channel, track, program
struct Expected
{
    // Times are in milliseconds from the start of the song, not in ticks.
    double startMs;
    double endMs;
    int note;
    // The defaults fit a single track on the first channel, so most rows give only start, end and
    // note.
    int channel = 0;
    int track = 0;
    // -1 means that no program change came before the note. 0 cannot serve for this, since it is a
    // real program.
    int program = -1;
};

// Builds notes directly, for the tests of parts and polyphony that need no file.
MidiNote note(double start, double end, int n, int channel = 0, int track = 0, int program = -1)
{
    MidiNote m;
    m.startMs = start;
    m.endMs = end;
    m.note = n;
    m.channel = channel;
    m.track = track;
    m.program = program;
    return m;
}

} // namespace

// Lets the list travel through a test data column. It has to stand outside any namespace and after
// the struct.
Q_DECLARE_METATYPE(QList<Expected>)

class TestMidiFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a _data slot first and then the test of the same name once for each row.
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void trackNames_data();
    void trackNames();
    void parts();
    void polyphony_data();
    void polyphony();
    void programFamily_data();
    void programFamily();
    void frequency();
};

void TestMidiFile::reads_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<Expected>>("expected");

    // Without a tempo event a quarter note lasts 500000 microseconds. At 480 ticks a quarter, the
    // note-off at tick 480 falls at 500 ms.
    QTest::newRow("default tempo") << file(0, 480, {on(0, 0, 60) + off(480, 0, 60)})
                                   << QList<Expected>{{0, 500, 60}};
    QTest::newRow("tempo event") << file(0, 480, {tempo(0, 600000) + on(0, 0, 60) + off(480, 0, 60)})
                                 << QList<Expected>{{0, 600, 60}};
    // The change at tick 480 splits the note: 480 ticks at 500 ms a quarter, then 480 at 1000 ms,
    // together 1500 ms. Tempo events of every track must therefore be known before the first track
    // is timed.
    QTest::newRow("tempo in track 2 times track 1")
        << file(1, 480, {on(0, 0, 60) + off(960, 0, 60), tempo(480, 1000000)})
        << QList<Expected>{{0, 1500, 60}};
    QTest::newRow("velocity 0 ends a note, stray off does nothing")
        << file(0, 480, {off(0, 0, 50) + on(0, 0, 60) + ev(480, {0x90, 60, 0})})
        << QList<Expected>{{0, 500, 60}};
    // The second note-on at tick 240 ends the first note at 250 ms and starts another on the same
    // key.
    QTest::newRow("repeated note-on restarts the note")
        << file(0, 480, {on(0, 0, 60) + on(240, 0, 60) + off(240, 0, 60)})
        << QList<Expected>{{0, 250, 60}, {250, 500, 60}};
    // The later events have no status byte and reuse the note-on from the first one. Velocity 0
    // then ends both notes.
    QTest::newRow("running status")
        << file(0, 480, {on(0, 0, 60) + ev(0, {62, 64}) + ev(480, {60, 0}) + ev(0, {62, 0})})
        << QList<Expected>{{0, 500, 60}, {0, 500, 62}};
    QTest::newRow("zero-length note is dropped")
        << file(0, 480, {on(0, 0, 60) + off(0, 0, 60) + on(0, 0, 61) + off(480, 0, 61)})
        << QList<Expected>{{0, 500, 61}};
    // Channels count from 0, so the drum channel is 9.
    QTest::newRow("drum channel is dropped")
        << file(0, 480, {on(0, 9, 36) + on(0, 1, 60) + off(480, 9, 36) + off(0, 1, 60)})
        << QList<Expected>{{0, 500, 60, 1}};
    // The change to 33 comes at tick 240 in the other track, so it misses the note at 0 and
    // reaches the one at 500 ms. The 0xD2 event has a single data byte and must leave the program
    // alone.
    QTest::newRow("program changes from any track, per channel")
        << file(1, 480,
                {on(0, 2, 60) + off(480, 2, 60) + on(0, 2, 62) + off(480, 2, 62),
                 ev(240, {0xC2, 33}) + ev(0, {0xD2, 5})})
        << QList<Expected>{{0, 500, 60, 2, 0, -1}, {500, 1000, 62, 2, 0, 33}};
    // Notes are paired within their own track: the first note-off must not end the second track's
    // note, which runs from tick 240 to 720, or 250 to 750 ms.
    QTest::newRow("same key in two tracks overlaps")
        << file(1, 480, {on(0, 0, 60) + off(480, 0, 60), on(240, 0, 60) + off(480, 0, 60)})
        << QList<Expected>{{0, 500, 60, 0, 0}, {250, 750, 60, 0, 1}};
    // Start time comes before pitch: 60 precedes 64 at the same start although it was written
    // later, while 50 stays last because it starts at 500 ms.
    QTest::newRow("notes sorted by start, then note")
        << file(0, 480,
                {on(0, 0, 64) + on(0, 1, 60) + off(480, 0, 64) + off(0, 1, 60) + on(0, 0, 50) +
                 off(480, 0, 50)})
        << QList<Expected>{{0, 500, 60, 1}, {0, 500, 64}, {500, 1000, 50}};
    // A tempo event of two bytes instead of three is ignored, so the tempo stays at 500000. With
    // 96 ticks a quarter, the note-off at 96 falls at 500 ms.
    QTest::newRow("sysex, other meta, control and bend skipped")
        << file(0, 96,
                {ev(0, {0xF0, 2, 1, 0xF7}) + meta(0, 0x01, "text") + ev(0, {0xB0, 7, 100}) +
                 ev(0, {0xE0, 0, 64}) + tempo(0, 500000) + meta(0, 0x51, "\x01\x02") + on(0, 0, 60) +
                 off(96, 0, 60)})
        << QList<Expected>{{0, 500, 60}};
    QTest::newRow("end of track stops reading")
        << file(0, 480, {on(0, 0, 60) + off(480, 0, 60) + endOfTrack() + on(0, 0, 70) + off(480, 0, 70)})
        << QList<Expected>{{0, 500, 60}};
    // The header declares 10 bytes where 6 are used, so the first track must be looked for after
    // the declared length.
    QTest::newRow("header extra bytes skipped")
        << header(0, 1, 480, 10) + track(on(0, 0, 60) + off(480, 0, 60)) << QList<Expected>{{0, 500, 60}};
    // The sysex announces 127 bytes and one is left. The notes read so far are kept, unlike with
    // the cut events in refuses_data().
    QTest::newRow("sysex past the chunk end ends the track")
        << file(0, 480, {on(0, 0, 60) + off(480, 0, 60) + ev(0, {0xF0, 0x7F, 1})})
        << QList<Expected>{{0, 500, 60}};
    QTest::newRow("note still sounding at the end is dropped")
        << file(0, 480, {on(0, 0, 60) + off(480, 0, 60) + on(0, 0, 62)}) << QList<Expected>{{0, 500, 60}};
}

void TestMidiFile::reads()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<Expected>, expected);

    QString error;
    QList<QString> names;
    const QList<MidiNote> got = MidiFile::parse(data, &error, &names);
    // Checked before the notes, so a refused file shows its message rather than just a wrong
    // count.
    QCOMPARE(error, QString());
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        const MidiNote &n = got.at(i);
        const Expected &e = expected.at(i);
        // The times come from floating-point arithmetic, hence a tolerance instead of an exact
        // comparison.
        QVERIFY2(qAbs(n.startMs - e.startMs) < 1e-9, qPrintable(QString::number(n.startMs)));
        QVERIFY2(qAbs(n.endMs - e.endMs) < 1e-9, qPrintable(QString::number(n.endMs)));
        QCOMPARE(n.note, e.note);
        QCOMPARE(n.channel, e.channel);
        QCOMPARE(n.track, e.track);
        QCOMPARE(n.program, e.program);
        QCOMPARE(n.vibratoHz, 0.0);
        QCOMPARE(n.vibratoDepthHz, 0.0);
    }
}

void TestMidiFile::refuses_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    // A valid note goes before the damage in most rows, so they also show that a refusal discards
    // notes already read.
    const QByteArray oneNote = on(0, 0, 60) + off(480, 0, 60);
    // Tracks are counted from 1 in messages, but from 0 in MidiNote.
    const QString cutShort = "Track %1 is cut short.";
    QTest::newRow("empty") << QByteArray() << "Not a MIDI file: it does not start with MThd.";
    QTest::newRow("other file") << QByteArray("RIFF....WAVEfmt ")
                                << "Not a MIDI file: it does not start with MThd.";
    // A complete header has 14 bytes: the tag, a four-byte length and six bytes of data.
    QTest::newRow("13 bytes") << header(0, 1, 480).left(13) << "The MIDI header is cut short.";
    // All six data bytes are present; the declared length of 5 alone is reason to refuse.
    QTest::newRow("header length 5") << "MThd" + be(5, 4) + be(0, 2) + be(1, 2) + be(480, 2) + track(oneNote)
                                     << "The MIDI header is cut short.";
    QTest::newRow("format 2") << header(2, 1, 480) + track(oneNote)
                              << "MIDI format 2 holds separate songs; only formats 0 and 1 are read.";
    // The top bit of the division is set, which marks SMPTE timing instead of ticks per quarter
    // note.
    QTest::newRow("SMPTE") << header(0, 1, 0xE728) + track(oneNote)
                           << "This MIDI file is timed in SMPTE frames, which is not read.";
    QTest::newRow("division 0") << header(0, 1, 0) + track(oneNote)
                                << "The MIDI file has 0 ticks per quarter note.";
    QTest::newRow("track missing") << header(1, 2, 480) + track(oneNote) << "Track 2 of 2 is missing.";
    // Standard readers skip chunks of other types; this reader does not.
    QTest::newRow("other chunk between tracks")
        << header(1, 2, 480) + track(oneNote) + "XFIH" + be(2, 4) + "ab" + track(oneNote)
        << "Track 2 of 2 is missing.";
    // A chunk needs 8 bytes for its tag and length; with only the tag present, the track counts as
    // missing.
    QTest::newRow("fewer than 8 bytes left") << header(0, 1, 480) + "MTrk"
                                             << "Track 1 of 1 is missing.";
    QTest::newRow("track past the end") << header(0, 1, 480) + "MTrk" + be(oneNote.size() + 1, 4) + oneNote
                                        << "Track 1 runs past the end of the file.";
    // A length near 2^32 would wrap a 32-bit offset back into the file.
    QTest::newRow("track length near 2^32") << header(0, 1, 480) + "MTrk" + be(0xFFFFFFF8u, 4) + oneNote
                                            << "Track 1 runs past the end of the file.";
    // Taken as a signed 32-bit number this length would be -1 and lead back into the file.
    QTest::newRow("second track length near 2^32")
        << header(1, 2, 480) + track(oneNote) + "MTrk" + be(0xFFFFFFFFu, 4) + oneNote
        << "Track 2 runs past the end of the file.";
    QTest::newRow("inside note-on data") << file(0, 480, {oneNote + ev(0, {0x90, 60})}) << cutShort.arg(1);
    // The high bit of 0x81 says that another byte follows, and none does.
    QTest::newRow("inside a delta") << file(0, 480, {oneNote + QByteArray(1, char(0x81))}) << cutShort.arg(1);
    // A delta may take four bytes at most. The fifth makes the track count as cut short even
    // though a whole note-on follows.
    QTest::newRow("delta of five bytes")
        << file(0, 480, {oneNote + QByteArray("\x81\x81\x81\x81\x01\x90\x3C\x40", 8)}) << cutShort.arg(1);
    QTest::newRow("inside a meta type")
        << file(0, 480, {oneNote + QByteArray("\x00\xFF", 2)}) << cutShort.arg(1);
    QTest::newRow("inside a meta length")
        << file(0, 480, {oneNote + QByteArray("\x00\xFF\x01\x81", 4)}) << cutShort.arg(1);
    QTest::newRow("inside tempo bytes")
        << file(0, 480, {oneNote + QByteArray("\x00\xFF\x51\x03\x07", 5)}) << cutShort.arg(1);
    QTest::newRow("inside a program change")
        << file(1, 480, {oneNote, QByteArray("\x00\xC0", 2)}) << cutShort.arg(2);
    // The first track ends with a status in force, but running status must not carry over into the
    // next track.
    QTest::newRow("data before any status")
        << file(1, 480, {oneNote, ev(0, {0x3C, 0x40})}) << "Track 2 has data before any status byte.";
    // Dropping the drum channel leaves nothing, which is an error and not an empty success. A file
    // without tracks ends the same way.
    QTest::newRow("drums only") << file(0, 480, {on(0, 9, 36) + off(480, 9, 36)})
                                << "The MIDI file has no notes outside the drum channel.";
    QTest::newRow("no tracks") << header(0, 0, 480) << "The MIDI file has no notes outside the drum channel.";
}

void TestMidiFile::refuses()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);

    QString error;
    // The names may be left out by passing null.
    QVERIFY(MidiFile::parse(data, &error, nullptr).isEmpty());
    QCOMPARE(error, message);
}

void TestMidiFile::trackNames_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QString>>("names");

    const QByteArray oneNote = on(0, 0, 60) + off(480, 0, 60);
    QTest::newRow("first name wins, trimmed")
        << file(0, 480, {meta(0, 0x03, "  Lead  ") + meta(0, 0x03, "Bass") + oneNote})
        << QList<QString>{"Lead"};
    // A name that is blank after trimming does not count as the first one.
    QTest::newRow("blank first name lets the second through")
        << file(0, 480, {meta(0, 0x03, "   ") + meta(0, 0x03, "Bass") + oneNote}) << QList<QString>{"Bass"};
    QTest::newRow("Latin-1") << file(0, 480, {meta(0, 0x03, "Fl\xfcte") + oneNote})
                             << QList<QString>{"Fl\u00fcte"};
    // An unnamed track still gets an empty entry, so a note's track number can be used as an index
    // into the names.
    QTest::newRow("one entry per track")
        << file(1, 480,
                {meta(0, 0x03, "Conductor") + tempo(0, 500000), oneNote, meta(0, 0x03, "Horn") + oneNote})
        << QList<QString>{"Conductor", "", "Horn"};
}

void TestMidiFile::trackNames()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QString>, names);

    QString error;
    // Starts with an old entry, so the test fails if parse() appends instead of replacing the
    // list.
    QList<QString> read{"stale"};
    QVERIFY(!MidiFile::parse(data, &error, &read).isEmpty());
    QCOMPARE(read, names);
}

void TestMidiFile::parts()
{
    // Notes are grouped by track and channel. The list opens with a note of track 1, yet the part
    // of track 0 must come first in the result.
    const QList<MidiNote> notes{note(0, 100, 60, 3, 1, 40), note(50, 150, 62, 0, 0, -1),
                                note(100, 200, 64, 3, 1, 41), note(120, 300, 65, 3, 1),
                                note(200, 300, 67, 0, 2, 0)};
    const QList<MidiPart> parts = MidiFile::parts(notes, {"Melody", "Strings"});
    QCOMPARE(parts.size(), 3);

    QCOMPARE(parts.at(0).track, 0);
    QCOMPARE(parts.at(0).channel, 0);
    QCOMPARE(parts.at(0).name, QString("Melody"));
    QCOMPARE(parts.at(0).noteCount, 1);
    QCOMPARE(parts.at(0).firstStartMs, 50.0);

    QCOMPARE(parts.at(1).track, 1);
    QCOMPARE(parts.at(1).channel, 3);
    QCOMPARE(parts.at(1).name, QString("Strings"));
    // The part's notes carry 40, 41 and none; the first one decides.
    QCOMPARE(parts.at(1).program, 40);
    QCOMPARE(parts.at(1).noteCount, 3);
    // The notes at 100 to 200 and 120 to 300 overlap. The one ending at 100 does not add to them.
    QCOMPARE(parts.at(1).polyphony, 2);
    QCOMPARE(parts.at(1).firstStartMs, 0.0);

    QCOMPARE(parts.at(2).track, 2);
    QCOMPARE(parts.at(2).name, QString()); // no entry in the names
    // Program 0 must survive as a real value and not be taken for "none".
    QCOMPARE(parts.at(2).program, 0);

    // Names alone make no parts; only notes do.
    QVERIFY(MidiFile::parts({}, {"x"}).isEmpty());
}

void TestMidiFile::polyphony_data()
{
    QTest::addColumn<QList<MidiNote>>("notes");
    QTest::addColumn<int>("expected");

    QTest::newRow("none") << QList<MidiNote>{} << 0;
    // A note that ends at 100 is gone before the one starting at 100 counts, so the peak stays at
    // 1.
    QTest::newRow("end meets start") << QList<MidiNote>{note(0, 100, 60), note(100, 200, 62)} << 1;
    QTest::newRow("overlap") << QList<MidiNote>{note(0, 100, 60), note(50, 150, 62)} << 2;
    // The result is the highest number sounding at once, 3 for the chord, and not the total of 4
    // notes.
    QTest::newRow("chord then single")
        << QList<MidiNote>{note(0, 100, 60), note(0, 100, 64), note(0, 100, 67), note(100, 300, 60)} << 3;
}

void TestMidiFile::polyphony()
{
    QFETCH(QList<MidiNote>, notes);
    QFETCH(int, expected);
    QCOMPARE(MidiFile::polyphony(notes), expected);
}

void TestMidiFile::programFamily_data()
{
    QTest::addColumn<int>("program");
    QTest::addColumn<QString>("family");

    // Families span eight programs each, so program / 8 gives the family: 7 is still in the first,
    // 8 opens the second, and 33 / 8 = 4 is Bass. The last two rows lie outside 0 to 127 and give
    // an empty name.
    QTest::newRow("0") << 0 << "Piano";
    QTest::newRow("7") << 7 << "Piano";
    QTest::newRow("8") << 8 << "Chromatic percussion";
    QTest::newRow("33") << 33 << "Bass";
    QTest::newRow("56") << 56 << "Brass";
    QTest::newRow("88") << 88 << "Synth pad";
    QTest::newRow("119") << 119 << "Percussive";
    QTest::newRow("127") << 127 << "Sound effects";
    QTest::newRow("-1") << -1 << "";
    QTest::newRow("128") << 128 << "";
}

void TestMidiFile::programFamily()
{
    QFETCH(int, program);
    QFETCH(QString, family);
    QCOMPARE(MidiFile::programFamily(program), family);
}

void TestMidiFile::frequency()
{
    // Note 69 is the 440 Hz reference and each semitone multiplies by the twelfth root of 2. Note
    // 81 is twelve higher, so 880 Hz; note 60 is nine lower, 440 / 2^(9/12), about 261.626 Hz.
    QCOMPARE(MidiFile::frequency(69), 440.0);
    QVERIFY(qAbs(MidiFile::frequency(60) - 261.626) < 0.001);
    QVERIFY(qAbs(MidiFile::frequency(81) - 880.0) < 1e-9);
}

QTEST_GUILESS_MAIN(TestMidiFile)
#include "tst_midifile.moc"
