// Many-voice PTTTL tunes read into timed notes: telling them from RTTTL,
// channels and blocks, timing, vibrato, and every parser message with its
// line and column.
#include "sound/ptttl/ptttl_parser.h"
#include "sound/ptttlfile.h"

#include <QTest>

#include <thread>

namespace {

// One note as the parser should return it: MIDI note number, start and end in milliseconds from
// the start of the tune, and channel counted from 0.
struct Expected
{
    int note;
    double startMs;
    double endMs;
    int channel;
};

// Builds one block with the given number of one-note sections; 3 gives "x::c|c|c;".
QString channelsText(int count)
{
    QStringList sections;
    for (int i = 0; i < count; ++i)
        sections << "c";
    return "x::" + sections.join('|') + ";";
}

// The parser's callbacks take no context argument, so the input text and the read position are
// kept in globals that both callbacks share.
QByteArray gInput;
int gAt = 0;
// Number of bytes delivered before reads start to fail; 0 turns the failure off.
int failAfter = 0;

// Returns 0 with a byte, 1 at the end of the input and -1 for a failure. The position moves only
// when a byte is delivered.
int readInput(char *out)
{
    if (failAfter > 0 && gAt >= failAfter)
        return -1;
    if (gAt >= gInput.size())
        return 1;
    *out = gInput.at(gAt++);
    return 0;
}

// The position counts from the start of the input. One equal to the size is accepted, and the next
// read then reports the end.
int seekInput(unsigned int pos)
{
    if (int(pos) > gInput.size())
        return 1;
    gAt = int(pos);
    return 0;
}

} // namespace

// Lets a test data column hold a list of Expected. The macro specialises a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Expected>)

class TestPtttlFile : public QObject
{
    Q_OBJECT

private slots:
    void looksLikePtttl_data();
    void looksLikePtttl();
    void notes_data();
    void notes();
    void vibrato_data();
    void vibrato();
    void messages_data();
    void messages();
    void nameLength();
    void channelCount();
    void parserInterface();
    void parsesDoNotInterleave();
};

void TestPtttlFile::looksLikePtttl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ptttl");

    // The rows separate the text at its colons: bars and semicolons count in the notes, and the f
    // and v keys in the settings. With fewer than two colons nothing counts as PTTTL.
    QTest::newRow("plain RTTTL") << "a:d=4:c,d" << false;
    QTest::newRow("bar in notes") << "a:d=4:c|d" << true;
    QTest::newRow("semicolon in notes") << "a:d=4:c;d" << true;
    QTest::newRow("f setting") << "a:f=5:c" << true;
    QTest::newRow("v setting with blank") << "a:d=4,v =3:c" << true;
    QTest::newRow("upper-case V is not a setting") << "a:V=3:c" << false;
    // The v must be a key of its own; as the last letter of a longer word it proves nothing.
    QTest::newRow("v inside a word") << "a:dv=3:c" << false;
    QTest::newRow("one colon") << "a:c|d" << false;
    QTest::newRow("no colon") << "c|d;" << false;
    QTest::newRow("bar only in the name") << "a|b:d=4:c" << false;
}

void TestPtttlFile::looksLikePtttl()
{
    QFETCH(QString, text);
    QFETCH(bool, ptttl);
    QCOMPARE(PtttlFile::looksLikePtttl(text), ptttl);
}

void TestPtttlFile::notes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<Expected>>("expected");

    // A quarter at 120 beats a minute lasts 500 ms. Notes are expected by start time and then by
    // channel, so the g of the second channel comes before the e of the first.
    QTest::newRow("two channels") << "Tune:d=4,o=5,b=120:c,e|g;" << 2
                                  << QList<Expected>{{72, 0, 500, 0}, {79, 0, 500, 1}, {76, 500, 1000, 0}};
    // A quarter at 123 beats a minute lasts 60000 / 123 = 487.805 ms, and the default eighth is
    // half of that, 243.902 ms.
    QTest::newRow("defaults b=123 d=8 o=4") << "x::a" << 1 << QList<Expected>{{69, 0, 243.902, 0}};
    QTest::newRow("octave 0") << "x::a0" << 1 << QList<Expected>{{21, 0, 243.902, 0}};
    QTest::newRow("e# is f") << "x::e#4,f4" << 1
                             << QList<Expected>{{65, 0, 243.902, 0}, {65, 243.902, 487.805, 0}};
    QTest::newRow("flats") << "x::Bb4,db5" << 1
                           << QList<Expected>{{70, 0, 243.902, 0}, {73, 243.902, 487.805, 0}};
    // The dot adds half the length, 243.902 x 1.5 = 365.854 ms, and may stand on either side of
    // the octave.
    QTest::newRow("dot before octave") << "x::8a.4" << 1 << QList<Expected>{{69, 0, 365.854, 0}};
    QTest::newRow("dot after octave") << "x::8a4." << 1 << QList<Expected>{{69, 0, 365.854, 0}};
    // An empty section counts as a rest of a 128th: a whole note lasts 2000 ms here, so 2000 / 128
    // = 15.625 ms. Channels keep their own clocks and do not wait for each other at a block's end,
    // which is why e starts well before d.
    QTest::newRow("empty section moves the clock")
        << "x:b=120:c|;d|e;" << 2
        << QList<Expected>{{60, 0, 250, 0}, {64, 15.625, 265.625, 1}, {62, 250, 500, 0}};
    // The e4 inside the comment must not sound. The comma on the next line is what separates the
    // two notes.
    QTest::newRow("comment to end of line")
        << "x::c4 / a comment, e4\n, d4" << 1
        << QList<Expected>{{60, 0, 243.902, 0}, {62, 243.902, 487.805, 0}};
    QTest::newRow("no final semicolon")
        << "x::c4,d4" << 1 << QList<Expected>{{60, 0, 243.902, 0}, {62, 243.902, 487.805, 0}};
    // The first block fixes the channel count at two, so the g4 in a third section later on is
    // passed over without an error.
    QTest::newRow("extra section of a later block is skipped")
        << "x:b=60,d=4:c4|d4;e4|f4|g4;" << 2
        << QList<Expected>{{60, 0, 1000, 0}, {62, 0, 1000, 1}, {64, 1000, 2000, 0}, {65, 1000, 2000, 1}};
    // The rest in the first channel fills its second beat, so both channels reach 2000 ms together
    // and the second block starts level.
    QTest::newRow("rests and blocks over lines")
        << "x:b=60,d=4:\n  c4, p | 2e4;\n  d4, c4 | /rest\n p,g4;" << 2
        << QList<Expected>{{60, 0, 1000, 0},
                           {64, 0, 2000, 1},
                           {62, 2000, 3000, 0},
                           {60, 3000, 4000, 0},
                           {67, 3000, 4000, 1}};
}

void TestPtttlFile::notes()
{
    QFETCH(QString, text);
    QFETCH(int, channels);
    QFETCH(QList<Expected>, expected);

    QString error;
    QString name;
    // These start with values that no row expects, so the test fails if the parser leaves them
    // untouched.
    int readChannels = -1;
    bool vibrato = true;
    const QList<MidiNote> got = PtttlFile::parse(text, &error, &name, &readChannels, &vibrato);
    QCOMPARE(error, QString());
    QCOMPARE(readChannels, channels);
    QVERIFY(!vibrato);
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        const MidiNote &n = got.at(i);
        QCOMPARE(n.note, expected.at(i).note);
        // Expected times are written to three decimals, so they are compared to within a
        // thousandth of a millisecond.
        QVERIFY2(qAbs(n.startMs - expected.at(i).startMs) < 0.001, qPrintable(QString::number(n.startMs)));
        QVERIFY2(qAbs(n.endMs - expected.at(i).endMs) < 0.001, qPrintable(QString::number(n.endMs)));
        QCOMPARE(n.channel, expected.at(i).channel);
        // PTTTL has no loudness, track or instrument, so these fields hold the same fixed values
        // for every note.
        QCOMPARE(n.velocity, 100);
        QCOMPARE(n.track, 0);
        QCOMPARE(n.program, -1);
    }
}

void TestPtttlFile::vibrato_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("depth");

    // A bare v takes the defaults of 7 Hz and a variance of 10, unless the f and v settings
    // replace them as in the settings row.
    QTest::newRow("defaults") << "x::c4v" << 7.0 << 10.0;
    QTest::newRow("frequency and variance") << "x::c4v5-2" << 5.0 << 2.0;
    // Giving a frequency does not bring in the default variance. With no variance the vibrato is
    // cleared altogether, so the 5 Hz is gone from the note as well.
    QTest::newRow("frequency alone has no variance") << "x::c4v5" << 0.0 << 0.0;
    QTest::newRow("zero frequency") << "x::c4v0-3" << 0.0 << 0.0;
    QTest::newRow("settings") << "x:f=3,v=4:c4v" << 3.0 << 4.0;
    // The largest accepted values; 65536 is refused with a message of its own in the rows of
    // messages_data.
    QTest::newRow("largest") << "x::c4v65535-65535" << 65535.0 << 65535.0;
}

void TestPtttlFile::vibrato()
{
    QFETCH(QString, text);
    QFETCH(double, hz);
    QFETCH(double, depth);

    bool flag = false;
    QString error;
    const QList<MidiNote> got = PtttlFile::parse(text, &error, nullptr, nullptr, &flag);
    QCOMPARE(error, QString());
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().vibratoHz, hz);
    QCOMPARE(got.first().vibratoDepthHz, depth);
    // The flag tells whether vibrato is left on the notes, not whether the text contained a v:
    // "c4v5" leaves it false.
    QCOMPARE(flag, hz > 0);
}

void TestPtttlFile::messages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // Lines and columns count from 1, and a line break starts the columns again.
    const QString at = "PTTTL, line %1, column %2: %3";
    // A byte held as look-ahead counts in the column once it is consumed.
    QTest::newRow("zero tempo") << "x:b=0:c" << at.arg(1).arg(5).arg("BPM cannot be zero");
    // The column need not be that of the wrong byte: B stands in column 3, but the message gives
    // 6.
    QTest::newRow("upper-case key") << "x:B=100:c" << at.arg(1).arg(6).arg("Unrecognized option key");
    QTest::newRow("line and column on line 2")
        << "x::c4,\n d4 x" << at.arg(2).arg(5).arg("Expecting '|', ';', ',', or note vibrato settings");
    // The end of the input is reported one column past the last byte.
    QTest::newRow("no colon after the name") << "x" << at.arg(1).arg(2).arg("Unexpected EOF encountered");
    // A blank after the equals sign is an error, so the number must follow it directly.
    QTest::newRow("blank after equals")
        << "x:b = 100:c" << at.arg(1).arg(6).arg("Expected a numerical digit");
    QTest::newRow("missing setting") << "x:b=100,:c"
                                     << at.arg(1).arg(9).arg("Expected another option setting");
    QTest::newRow("missing equals") << "x:b:c" << at.arg(1).arg(3).arg("Invalid option setting");
    QTest::newRow("missing comma") << "x:b=100 d=4:c"
                                   << at.arg(1).arg(9).arg(
                                          "Malformed settings section (did you forget a comma?)");
    // Numbers may have five digits, and the error comes at the sixth, in column 10. A value such
    // as 65536 therefore still reaches the range check and gets the clearer message.
    QTest::newRow("integer too long") << "x:b=123456:c" << at.arg(1).arg(10).arg("Integer is too long");

    const QString duration = "Invalid note duration (must be 1, 2, 4, 8, 16 or 32)";
    const QString octave = "Invalid octave (must be 0 through 8)";
    const QString noteName = "Invalid musical note name";
    QTest::newRow("default duration") << "x:d=3:c" << at.arg(1).arg(5).arg(duration);
    QTest::newRow("note duration") << "x::3c" << at.arg(1).arg(4).arg(duration);
    QTest::newRow("default octave") << "x:o=9:c" << at.arg(1).arg(5).arg(octave);
    QTest::newRow("note octave") << "x::c9" << at.arg(1).arg(5).arg(octave);
    QTest::newRow("default vibrato frequency")
        << "x:f=65536:c" << at.arg(1).arg(9).arg("Vibrato frequency too high (maximum is 65,535)");
    QTest::newRow("note vibrato frequency")
        << "x::cv65536" << at.arg(1).arg(10).arg("Vibrato frequency too high (maximum is 65,535)");
    QTest::newRow("default vibrato variance")
        << "x:v=70000:c" << at.arg(1).arg(9).arg("Vibrato variance too high (maximum is 65,535)");
    QTest::newRow("note vibrato variance")
        << "x::cv1-65536" << at.arg(1).arg(12).arg("Vibrato variance too high (maximum is 65,535)");
    QTest::newRow("vibrato dash without digit")
        << "x::cv1-;" << at.arg(1).arg(8).arg("Expected a numerical digit");
    // Octave 0 does not begin at c: a0 is accepted in notes_data, but c0 would come out as key 40
    // - 48 = -8, below the lowest key.
    QTest::newRow("c in octave 0") << "x::c0" << at.arg(1).arg(5).arg("Invalid musical note for octave 0");
    // cb, fb and b# are refused although e# is read as f, so the parser does not accept every
    // enharmonic spelling.
    QTest::newRow("cb") << "x::cb4" << at.arg(1).arg(5).arg(noteName);
    QTest::newRow("fb") << "x::fb4" << at.arg(1).arg(5).arg(noteName);
    QTest::newRow("b#") << "x::b#4" << at.arg(1).arg(5).arg(noteName);
    QTest::newRow("sharp rest") << "x::p#" << at.arg(1).arg(5).arg(noteName);
    QTest::newRow("sharp alone") << "x::#4" << at.arg(1).arg(4).arg(noteName);
    QTest::newRow("not a note") << "x::x4" << at.arg(1).arg(4).arg("Expecting a musical note name");
    QTest::newRow("two commas") << "x::c,,d" << at.arg(1).arg(5).arg("Expecting a musical note name (2)");
    QTest::newRow("something after a note")
        << "x::c4 x" << at.arg(1).arg(7).arg("Expecting '|', ';', ',', or note vibrato settings");
    // The first block has two channels, so the semicolon in column 9 ends the second block one
    // section early.
    QTest::newRow("later block short of a channel")
        << "x::c|d;e;"
        << at.arg(1).arg(9).arg("Unexpected end of block (all blocks must have the same channel count)");
    // Unlike the extra section skipped in notes_data, this fails, because the second section is
    // empty and the two bars stand side by side.
    QTest::newRow("later block with an empty second section")
        << "x::c|d;e||f;"
        << at.arg(1).arg(9).arg("Too many channels in block (all blocks must have the same channel count)");
    // A tune without notes is refused after parsing, so the message has no position. Rests do not
    // count as notes.
    QTest::newRow("no notes") << "x:b=100:"
                              << "The tune has no notes.";
    QTest::newRow("only rests") << "x::p,p|p;"
                                << "The tune has no notes.";
}

void TestPtttlFile::messages()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    QString error;
    // On an error no partial tune is returned, and the name, channel and vibrato pointers may be
    // null.
    const QList<MidiNote> got = PtttlFile::parse(text, &error, nullptr, nullptr, nullptr);
    QVERIFY(got.isEmpty());
    QCOMPARE(error, message);
}

void TestPtttlFile::nameLength()
{
    const QString longest(255, QLatin1Char('n'));
    QString error;
    QString name;
    QCOMPARE(PtttlFile::parse(longest + "::c", &error, &name, nullptr, nullptr).size(), 1);
    QCOMPARE(error, QString());
    QCOMPARE(name, longest);

    // One character more than the 255 allowed, so the error falls at column 256.
    QVERIFY(PtttlFile::parse(longest + "n::c", &error, &name, nullptr, nullptr).isEmpty());
    QCOMPARE(error, QString("PTTTL, line 1, column 256: Maximum song name length exceeded"));

    // The name may hold line breaks, slashes and UTF-8; it is trimmed.
    error.clear();
    QCOMPARE(PtttlFile::parse(" / comment\n Gr\u00fc/n\n ::c", &error, &name, nullptr, nullptr).size(), 1);
    // A slash before the name opens a comment that runs to the end of its line, while a slash
    // inside the name belongs to it. That is why "/ comment" is gone and "/n" remains.
    QCOMPARE(name, QString("Gr\u00fc/n"));
}

void TestPtttlFile::channelCount()
{
    QString error;
    int channels = 0;
    const QList<MidiNote> sixteen = PtttlFile::parse(channelsText(16), &error, nullptr, &channels, nullptr);
    QCOMPARE(error, QString());
    QCOMPARE(channels, 16);
    QCOMPARE(sixteen.size(), 16);
    // All sixteen notes start together, so the order is by channel and the last note belongs to
    // channel 15.
    QCOMPARE(sixteen.last().channel, 15);

    QVERIFY(PtttlFile::parse(channelsText(17), &error, nullptr, nullptr, nullptr).isEmpty());
    QVERIFY2(error.endsWith(": Exceeded maximum channel count"), qPrintable(error));
}

void TestPtttlFile::parserInterface()
{
    ptttl_state state{};
    // A missing callback has to be caught during init, before anything is read.
    QCOMPARE(ptttl_parse_init(&state, nullptr, &seekInput), -1);
    QCOMPARE(QString(ptttl_parser_error(&state).message), QString("NULL interface pointer provided"));

    gInput = "x::c|d;";
    gAt = 0;
    failAfter = 0;
    state = ptttl_state{};
    QCOMPARE(ptttl_parse_init(&state, &readInput, &seekInput), 0);
    QCOMPARE(state.channel_count, 2u);
    ptttl_note_out out{};
    // Channels count from 0, so 2 is out of range for a tune of two. The error does not spoil the
    // state: the calls after it still return notes.
    QCOMPARE(ptttl_parse_next(&state, 2, &out), -1);
    QCOMPARE(QString(ptttl_parser_error(&state).message), QString("Invalid channel requested"));
    // The second channel is read before the first, since each channel keeps its own place in the
    // text and can be asked for in any order.
    QCOMPARE(ptttl_parse_next(&state, 1, &out), 0);
    // Keys follow the piano, with c4 as 40: semitone 2 for d, plus 4 x 12 for the octave, minus 8,
    // gives 42.
    QCOMPARE(PTTTL_NOTE_KEY(out.note), 2u + 48 - 8); // d4
    // The length is stored as a power of two: 2^3 = 8, the default eighth.
    QCOMPARE(PTTTL_NOTE_EXPONENT(out.note), 3u);
    // A return of 1 marks the end of this channel alone; channel 0 still has its note.
    QCOMPARE(ptttl_parse_next(&state, 1, &out), 1);
    QCOMPARE(ptttl_parse_next(&state, 0, &out), 0);
    QCOMPARE(PTTTL_NOTE_KEY(out.note), 40u); // c4

    // An empty section is a rest of exponent 7.
    gInput = "x::|d;";
    state = ptttl_state{};
    QCOMPARE(ptttl_parse_init(&state, &readInput, &seekInput), 0);
    QCOMPARE(ptttl_parse_next(&state, 0, &out), 0);
    // 0x380 is 7 shifted left by seven bits, so the exponent is 7, a 128th, and the key bits below
    // it are 0.
    QCOMPARE(out.note, 0x380u);
    QCOMPARE(out.vibrato, 0u);

    gInput = "x:b=100:c;";
    gAt = 0;
    // The five bytes "x:b=1" are delivered and the sixth read fails, so the error strikes in the
    // middle of a number. The message repeats the value the callback returned.
    failAfter = 5;
    state = ptttl_state{};
    QCOMPARE(ptttl_parse_init(&state, &readInput, &seekInput), -1);
    QCOMPARE(QString(ptttl_parser_error(&state).message), QString("interface callback returned -1"));
    // The global outlives this slot, so the failure is switched off again for later reads.
    failAfter = 0;
}

// The two tunes differ in notes and channels, so input mixed between threads would show up as an
// error or a wrong count. The loop ends at the first failure, which keeps ok false.
void TestPtttlFile::parsesDoNotInterleave()
{
    // The parser reads through shared input statics; each parse holds the lock.
    auto run = [](const QString &text, int expectedNotes, bool *ok) {
        *ok = true;
        for (int i = 0; i < 200 && *ok; ++i) {
            QString error;
            *ok = PtttlFile::parse(text, &error, nullptr, nullptr, nullptr).size() == expectedNotes;
        }
    };
    bool okA = false;
    bool okB = false;
    // Two blocks of 5 + 2 notes make the 14 expected.
    std::thread a(run, QString("a::c,d,e,f,g|a,b;c,d,e,f,g|a,b;"), 14, &okA);
    std::thread b(run, QString("b::c4,d4,e4;"), 3, &okB);
    // Both threads are joined before the checks: the flags are then safe to read, and a failing
    // QVERIFY returns at once, which would destroy a running std::thread and terminate the
    // program.
    a.join();
    b.join();
    QVERIFY(okA);
    QVERIFY(okB);
}

QTEST_GUILESS_MAIN(TestPtttlFile)
#include "tst_ptttlfile.moc"
