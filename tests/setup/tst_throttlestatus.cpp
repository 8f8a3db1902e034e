// The throttle guard's status line as the controller's terminal prints it.
#include "setup/throttlestatus.h"

#include <QTest>

class TestThrottleStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a terminal reply and what must be read from it. A row with known set to false
    // expects the other fields at their empty or zero defaults, so a rejected line leaves nothing
    // half filled.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<double>("seenMin");
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("last");

        // The fields in order: state, fault number, voltage now, lower and upper limit, lowest and
        // highest seen, the low, high and spike counts, the last fault, and the time since it.
        const QString ok = QStringLiteral("throttle ok 0 0.85 0.50 4.20 0.80 3.20 0 0 0 0 -1");
        QTest::newRow("plain") << ok << true << "ok"
                               << "ok" << 0.80 << 0 << "ok";
        // The status may stand between prompts and other output. Of two status lines the first one
        // counts, hence held and not ok.
        QTest::newRow("with a prompt and more lines")
            << "> throttle_status\nthrottle held 2 3.40 0.50 3.30 0.80 3.40 0 3 0 2 1.5\n"
               "throttle ok 0 0.85 0.50 4.20 0.80 3.20 0 0 0 0 -1\n>"
            << true << "held"
            << "high" << 0.80 << 3 << "high";
        // Fault number 7 has no name and becomes unknown, while a last fault sent as a word is
        // passed on unchanged. The extremes arrive in exponent form and must still match.
        QTest::newRow("exponents, nothing seen")
            << "throttle unguarded 7 0.00 0.00 3.30 1e+09 -1e+09 0 0 0 spike_2 -1" << true << "unguarded"
            << "unknown" << 1e9 << 0 << "spike_2";
        // 4294967296 is 2^32 and does not fit an int. The count reads as 0, but the line is still
        // accepted and its other fields are kept.
        QTest::newRow("count beyond 32 bits")
            << "throttle off 3 0 0 0 0 0 0 4294967296 0 1 -1" << true << "off"
            << "spike" << 0.0 << 0 << "low";
        // The format is strict about separators: one extra blank makes the whole line unknown.
        QTest::newRow("two blanks") << "throttle ok 0  0.85 0.50 4.20 0.80 3.20 0 0 0 0 -1" << false << ""
                                    << "" << 0.0 << 0 << "";
        QTest::newRow("capital state") << "throttle OK 0 0.85 0.50 4.20 0.80 3.20 0 0 0 0 -1" << false << ""
                                       << "" << 0.0 << 0 << "";
        // Firmware without the command answers with an error text, which must end as unknown
        // rather than as a fault.
        QTest::newRow("older firmware") << "Invalid command: throttle_status" << false << ""
                                        << "" << 0.0 << 0 << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(QString, state);
        QFETCH(QString, fault);
        QFETCH(double, seenMin);
        QFETCH(int, high);
        QFETCH(QString, last);
        const ThrottleStatus s = ThrottleStatus::parse(text);
        QCOMPARE(s.known, known);
        QCOMPARE(s.state, state);
        QCOMPARE(s.fault, fault);
        QCOMPARE(s.seenMin, seenMin);
        QCOMPARE(s.high, high);
        QCOMPARE(s.last, last);
    }

    // An unknown status gives a map with one key, so QML has to look at known before it reads
    // anything else.
    void mapForQml()
    {
        const QVariantMap unknown = ThrottleStatus::parse(QStringLiteral("nothing")).toMap();
        QCOMPARE(unknown, (QVariantMap{{QStringLiteral("known"), false}}));

        const QVariantMap m =
            ThrottleStatus::parse(QStringLiteral("throttle ok 1 0.85 0.50 4.20 1e+09 -1e+09 1 2 3 2 12.5"))
                .toMap();
        QCOMPARE(m.size(), 14);
        QCOMPARE(m.value("fault").toString(), QStringLiteral("low"));
        QCOMPARE(m.value("now").toDouble(), 0.85);
        QCOMPARE(m.value("max").toDouble(), 4.2);
        // 1e9 as the lowest and -1e9 as the highest are the values before any sample: the minimum
        // lies above the maximum, so seen is false. The last case, with 0.80 and 3.20, turns it
        // true.
        QCOMPARE(m.value("seen").toBool(), false);
        QCOMPARE(m.value("seenMax").toDouble(), -1e9);
        // The three counts are 1, 2 and 3 here, so a mix-up of their order would show.
        QCOMPARE(m.value("spike").toInt(), 3);
        QCOMPARE(m.value("since").toDouble(), 12.5);
        QCOMPARE(ThrottleStatus::parse(QStringLiteral("throttle ok 0 0.85 0.50 4.20 0.80 3.20 0 0 0 0 -1"))
                     .toMap()
                     .value("seen")
                     .toBool(),
                 true);
    }

    // Text made of number characters that is still no number, such as 1..2 or e+, passes the line
    // match and then converts to 0. The fields after it keep their places, as max shows.
    void notANumberReadsZero()
    {
        const ThrottleStatus s =
            ThrottleStatus::parse(QStringLiteral("throttle ok 0 1..2 0.5 4.2 e+ 3 0 0 0 0 -1"));
        QVERIFY(s.known);
        QCOMPARE(s.now, 0.0);
        QCOMPARE(s.seenMin, 0.0);
        QCOMPARE(s.max, 4.2);
    }
};

QTEST_GUILESS_MAIN(TestThrottleStatus)

#include "tst_throttlestatus.moc"
