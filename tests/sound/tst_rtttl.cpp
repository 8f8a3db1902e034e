// Ringtone texts read into tone notes: defaults, note forms, and every
// message of a text that does not read.
#include "sound/rtttl.h"

#include <QTest>

using Notes = QList<QPair<double, int>>;
// Each pair is a frequency in Hz and a length in ms, with 0.0 Hz for a rest. The alias is needed
// because the comma inside QPair<double, int> would split the macro's argument. The declaration
// lets a test row carry a Notes column.
Q_DECLARE_METATYPE(Notes)

class TestRtttl : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void nameSurvivesALaterFailure();
    void nullPointersAreAllowed();
};

void TestRtttl::reads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Notes>("notes");

    // Without defaults a note is a quarter in octave 6 at 63 beats a minute: 60000 / 63 gives 952
    // ms, and a6 is 1760 Hz.
    QTest::newRow("all defaults") << "x::a"
                                  << "x" << Notes{{1760.0, 952}};
    // At 100 beats a whole note lasts 2400 ms, so an eighth is 300 ms. Keys and letters may be
    // upper case, while the name keeps its own case.
    QTest::newRow("keys and notes case-free") << "Tune:D=8,O=5,B=100:A#"
                                              << "Tune" << Notes{{932.33, 300}};
    // A whole note at b=63 lasts 3809.5 ms. The 16th is 238.1 ms and its dot adds half, which
    // gives 357; the 32nd gives 119. The underscore is a sharp, so g_4 is 415.30 Hz.
    QTest::newRow("dot after octave, sharp, underscore, rest")
        << "x:b=63:16c#7.,p,32g_4"
        << "x" << Notes{{2217.46, 357}, {0.0, 952}, {415.30, 119}};
    QTest::newRow("dotted eighth") << "x:d=4,o=5,b=63:8a5."
                                   << "x" << Notes{{880.0, 714}};
    QTest::newRow("dot before octave") << "x:d=4,o=5,b=63:8a.5"
                                       << "x" << Notes{{880.0, 714}};
    // Dots do not add up: 476.2 * 1.5 is 714 ms, where a true double dot would give 833.
    QTest::newRow("two dots make one dotted note") << "x:b=63:8a.5."
                                                   << "x" << Notes{{880.0, 714}};
    QTest::newRow("white space around key and value") << "x: d = 8 :a"
                                                      << "x" << Notes{{1760.0, 476}};
    // Zero falls back to the default, unlike 3 or 64, which refuses_data() expects to be refused.
    QTest::newRow("duration 0 is the default") << "x::0a"
                                               << "x" << Notes{{1760.0, 952}};
    QTest::newRow("b# is the next c") << "x::b#5,c6"
                                      << "x" << Notes{{1046.50, 952}, {1046.50, 952}};
    QTest::newRow("h is b") << "x::h5,b5"
                            << "x" << Notes{{987.77, 952}, {987.77, 952}};
    QTest::newRow("e# is f") << "x::e#5,f5"
                             << "x" << Notes{{698.46, 952}, {698.46, 952}};
    // A whole note at b=900 lasts 266.7 ms, and a 32nd of it is 8.3, stored as 8.
    QTest::newRow("shortest") << "x:b=900:32a"
                              << "x" << Notes{{1760.0, 8}};
    // A whole note at b=10 lasts 24000 ms, and the dot makes it 36000.
    QTest::newRow("longest") << "x:b=10,d=1:a."
                             << "x" << Notes{{1760.0, 36000}};
    QTest::newRow("later default wins, name trimmed") << "  My Tune :o=4,o=5:a"
                                                      << "My Tune" << Notes{{880.0, 952}};
    QTest::newRow("empty defaults and empty items") << "x:,,:a,,c"
                                                    << "x" << Notes{{1760.0, 952}, {1046.50, 952}};
}

void TestRtttl::reads()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(Notes, notes);

    QString error;
    QString readName;
    const QList<ToneNote> got = Rtttl::parse(text, &error, &readName);
    // Compared first, so that a text that fails to read shows its message and not just a wrong
    // count.
    QCOMPARE(error, QString());
    QCOMPARE(readName, name);
    // The loop indexes both lists by the size of one. A failed QCOMPARE returns from the test, so
    // at() cannot run past the end.
    QCOMPARE(got.size(), notes.size());
    for (int i = 0; i < got.size(); ++i) {
        // The expected frequencies are written with two decimals, so half a hundredth is allowed:
        // g#4 is 415.3047 Hz against 415.30.
        QVERIFY2(qAbs(got.at(i).freqHz - notes.at(i).first) < 0.005,
                 qPrintable(QString::number(got.at(i).freqHz)));
        QCOMPARE(got.at(i).durationMs, notes.at(i).second);
    }
}

void TestRtttl::refuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QString sections =
        "RTTTL has three sections separated by ':' -- name, defaults and notes; this has %1.";
    const QString notKeyNumber = "Default '%1' is not key=number.";
    const QString notAllowed = "Default '%1' is not one RTTTL allows.";
    const QString duration = "Note '%1' has duration %2; RTTTL allows 1, 2, 4, 8, 16 and 32.";
    const QString noLetter = "Note '%1' has no letter.";
    const QString leftOver = "Note '%1' has something after it RTTTL does not define.";

    QTest::newRow("empty") << "" << sections.arg(1);
    QTest::newRow("no colon") << "abc" << sections.arg(1);
    QTest::newRow("four sections") << "a:b:c:d" << sections.arg(4);
    QTest::newRow("octave 9") << "x:o=9:a" << notAllowed.arg("o=9");
    QTest::newRow("unknown key") << "x:l=15:a" << notAllowed.arg("l=15");
    QTest::newRow("tempo too slow") << "x:b=9:a" << notAllowed.arg("b=9");
    // The message quotes the key in lower case, whatever the text had.
    QTest::newRow("duration 3") << "x:D=3:a" << notAllowed.arg("d=3");
    QTest::newRow("no number") << "x:d:a" << notKeyNumber.arg("d");
    QTest::newRow("no key") << "x:=4:a" << notKeyNumber.arg("=4");
    // The value does not fit a 32-bit integer, so it counts as no number and not as a tempo out of
    // range.
    QTest::newRow("value overflows") << "x:b=99999999999:a" << notKeyNumber.arg("b=99999999999");
    QTest::newRow("sharp rest") << "x::p#"
                                << "A rest cannot be sharp: 'p#'.";
    QTest::newRow("duration before letter") << "x::3a" << duration.arg("3a", "3");
    // The duration is judged before the letter: a bare 3 is a wrong duration, while a bare 4
    // passes that check and lacks a letter.
    QTest::newRow("duration only") << "x::3" << duration.arg("3", "3");
    QTest::newRow("duration 64") << "x::64a" << duration.arg("64a", "64");
    // A digit run that would wrap a 32-bit number into 8 stays above 32.
    QTest::newRow("long digit run") << "x::4294967304a" << duration.arg("4294967304a", "4294967304");
    QTest::newRow("letter missing") << "x::4" << noLetter.arg("4");
    // A blank between commas is a note without a letter, whereas an item with nothing in it is
    // skipped.
    QTest::newRow("empty note") << "x::a, ,b" << noLetter.arg("");
    QTest::newRow("not a letter") << "x::x"
                                  << "Note 'x' is not a-g, h or p.";
    // An octave is a single digit, so the 0 is left over.
    QTest::newRow("two octave digits") << "x::a10" << leftOver.arg("a10");
    QTest::newRow("blank inside") << "x::a 5" << leftOver.arg("a 5");
    // The last colon still opens a third section, so the section count passes and only the notes
    // are missing.
    QTest::newRow("no notes") << "x:d=4:"
                              << "The tune has no notes.";
    QTest::newRow("only commas") << "x::,,"
                                 << "The tune has no notes.";
}

void TestRtttl::refuses()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    QString error;
    const QList<ToneNote> got = Rtttl::parse(text, &error, nullptr);
    QVERIFY(got.isEmpty());
    QCOMPARE(error, message);
}

void TestRtttl::nameSurvivesALaterFailure()
{
    QString error;
    QString name = "before";
    // All three sections are there, so the name is stored before the octave is refused.
    QVERIFY(Rtttl::parse("x:o=2:a", &error, &name).isEmpty());
    QCOMPARE(name, QString("x"));
    QVERIFY(!error.isEmpty());

    // Fewer sections: the name is not touched.
    name = "before";
    QVERIFY(Rtttl::parse("x:a", &error, &name).isEmpty());
    QCOMPARE(name, QString("before"));

    // Success leaves the error text as it was.
    error = "kept";
    // A caller has to judge by the returned list, since the error text may still be that of an
    // earlier call.
    QCOMPARE(Rtttl::parse("x::a", &error, &name).size(), 1);
    QCOMPARE(error, QString("kept"));
}

void TestRtttl::nullPointersAreAllowed()
{
    QCOMPARE(Rtttl::parse("x::a,b", nullptr, nullptr).size(), 2);
    QVERIFY(Rtttl::parse("x::q", nullptr, nullptr).isEmpty());
}

// Runs the tests without a GUI. The moc output is included below because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestRtttl)
#include "tst_rtttl.moc"
