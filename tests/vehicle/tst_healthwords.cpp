// A controller's health in plain words: the "faults" text as a list of
// faults, each fault's meaning and advice, the status line and the throttle
// guard's state.
#include "vehicle/healthwords.h"

#include <QtTest>

namespace {

// A throttle guard's state as ThrottleStatus::toMap() gives it.
QVariantMap guard(const QString &state, const QString &fault, double min, double max)
{
    // The defaults describe a guard that has counted nothing and seen no signal, so a row changes
    // just the keys it is about. "last" is "ok" and "since" is -1 because no fault has happened
    // yet.
    return {
        {QStringLiteral("known"), true}, {QStringLiteral("state"), state}, {QStringLiteral("fault"), fault},
        {QStringLiteral("min"), min},    {QStringLiteral("max"), max},     {QStringLiteral("seen"), false},
        {QStringLiteral("low"), 0},      {QStringLiteral("high"), 0},      {QStringLiteral("spike"), 0},
        {QStringLiteral("last"), "ok"},  {QStringLiteral("since"), -1}};
}

// Puts both texts into one string so that a single column can check them. A bare "|" means
// headline and detail are both empty; a missing key reads the same as an empty one.
QString joined(const QVariantMap &text)
{
    return text.value(QStringLiteral("headline")).toString() + QLatin1Char('|') +
           text.value(QStringLiteral("detail")).toString();
}

} // namespace

// Every test feeds literal text or maps to HealthWords and compares what comes back, so no board,
// link or settings are needed and the order of the tests doesn't matter.
class TestHealthWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesTheFaultList()
    {
        // The text mixes stray spaces, a CRLF ending, a line that is no field and a value that is
        // no number, so the parser has to skip what it can't read without losing the faults around
        // it.
        const QVariantMap parsed = HealthWords::parseFaults(
            QStringLiteral("  Active fault :  FAULT_CODE_NONE \n"
                           "Current: 9.9\n" // before any fault: ignored
                           "Fault: FAULT_CODE_ABS_OVER_CURRENT\r\n"
                           "Current: 123.4\nVoltage: 48.2\nRPM: 5000.4\nDuty: 0.453\n"
                           "Current Filtered: 3\n"
                           "the board says hello\n"
                           "Fault: FAULT_CODE_DRV\n"
                           "Voltage: nonsense\n"
                           "Duty: 0.1\n"));
        // FAULT_CODE_NONE is turned into an empty string, the form in which statusLine() expects
        // "no fault now".
        QCOMPARE(parsed.value("active").toString(), QString());
        const QVariantList faults = parsed.value("faults").toList();
        // Two "Fault:" lines make two entries. The "Active fault" line opens none, and the 9.9 A
        // ahead of the first entry belongs to no fault.
        QCOMPARE(faults.size(), 2);
        const QVariantMap first = faults.at(0).toMap();
        QCOMPARE(first.value("code").toString(), QStringLiteral("FAULT_CODE_ABS_OVER_CURRENT"));
        // Still 123.4 although "Current Filtered: 3" follows in the same entry: a field is matched
        // by its whole name, not by how it begins.
        QCOMPARE(first.value("current").toDouble(), 123.4);
        QCOMPARE(first.value("voltage").toDouble(), 48.2);
        QCOMPARE(first.value("rpm").toDouble(), 5000.4);
        QCOMPARE(first.value("duty").toDouble(), 0.453);
        // The sentence rounds what the map keeps in full: 5000.4 becomes 5000 ERPM and duty 0.453
        // becomes 0.45.
        QCOMPARE(HealthWords::faultMoment(first),
                 QStringLiteral("At the time: 123.4 A, 48.2 V, 5000 ERPM, duty 0.45"));
        const QVariantMap second = faults.at(1).toMap();
        // A value that doesn't parse is left out instead of stored as 0. Otherwise the sentence
        // below would claim 0 V at the time of the fault.
        QVERIFY(!second.contains("voltage"));
        QCOMPARE(HealthWords::faultMoment(second), QStringLiteral("At the time: duty 0.10"));
        // A fault with no readings gives no sentence at all, not a lone "At the time:".
        QCOMPARE(HealthWords::faultMoment({{"code", "X"}}), QString());

        QCOMPARE(HealthWords::parseFaults(QStringLiteral("Active fault: FAULT_CODE_DRV\n"))
                     .value("active")
                     .toString(),
                 QStringLiteral("FAULT_CODE_DRV"));
        QVERIFY(HealthWords::parseFaults(QString()).value("faults").toList().isEmpty());
    }

    void fault_words_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("advice");
        QTest::newRow("in the table")
            << "FAULT_CODE_ABS_OVER_CURRENT"
            << "The motor current spiked past the absolute limit."
            << "A sudden brake or speed change, settings from a bad detection, or a motor "
               "wire problem; run the motor detection again.";
        // The code is found with or without its FAULT_CODE_ prefix.
        QTest::newRow("without the prefix")
            << "OVER_TEMP_FET"
            << "The controller got too hot."
            << "Give it more airflow or a heatsink, or lower the current limits.";
        // The sensor's number doesn't show in the words, which speak of "a current sensor"
        // whichever one it was.
        QTest::newRow("a sensor by number") << "FAULT_CODE_HIGH_OFFSET_CURRENT_SENSOR_3"
                                            << "A current sensor read wrong at power-up."
                                            << "Do not power up while the motor turns; if it stays, it is a "
                                               "hardware fault.";
        // An unknown code is still told: the prefix goes, underscores become spaces and the
        // letters become small, so FAULT_CODE_RESOLVER_LOS reads "resolver los", with a general
        // advice.
        QTest::newRow("not in the table") << "FAULT_CODE_RESOLVER_LOS"
                                          << "resolver los"
                                          << "See Advanced for the details.";
    }
    void fault_words()
    {
        QFETCH(QString, code);
        QFETCH(QString, meaning);
        QFETCH(QString, advice);
        const QVariantMap words = HealthWords::faultWords(code);
        QCOMPARE(words.value("meaning").toString(), meaning);
        QCOMPARE(words.value("advice").toString(), advice);
    }

    void statusLine_data()
    {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<QString>("line");
        const QVariantMap fault{{"code", "FAULT_CODE_DRV"}};
        // An entry with an error has neither "active" nor "faults"; the error is the whole line,
        // so a failed query can't read as "No motor faults".
        QTest::newRow("error") << QVariantMap{{"error", "No answer"}} << "No answer";
        QTest::newRow("none") << QVariantMap{{"active", ""}, {"faults", QVariantList{}}} << "No motor faults";
        // One past fault is spelled out as a word, while the row below has the number 3 from the
        // length of the list.
        QTest::newRow("one") << QVariantMap{{"active", ""}, {"faults", QVariantList{fault}}}
                             << "No motor fault now; one since power-up";
        QTest::newRow("three") << QVariantMap{{"active", ""}, {"faults", QVariantList{fault, fault, fault}}}
                               << "No motor fault now; 3 since power-up";
        // The active code differs from the one in the list, which shows that a fault in force
        // takes the line over from the history and is described by its own meaning.
        QTest::newRow("in force") << QVariantMap{{"active", "FAULT_CODE_OVER_TEMP_MOTOR"},
                                                 {"faults", QVariantList{fault}}}
                                  << "Faulted now: The motor got too hot.";
    }
    void statusLine()
    {
        QFETCH(QVariantMap, entry);
        QFETCH(QString, line);
        QCOMPARE(HealthWords::statusLine(entry), line);
    }

    void throttleText_data()
    {
        QTest::addColumn<QVariantMap>("status");
        QTest::addColumn<QString>("text");

        QTest::newRow("unknown") << QVariantMap{{"known", false}} << "|";
        // A guard that is off says nothing, though its range of 0.8 to 4.2 V would pass for a
        // checked one.
        QTest::newRow("off") << guard("off", "ok", 0.8, 4.2) << "|";
        // While the throttle is held off, the words come from "fault" (low), not from "last",
        // which is still "ok" here.
        QTest::newRow("held low")
            << guard("held", "low", 0.8, 4.2)
            << "Throttle held off now|The throttle signal dropped below its lowest. The "
               "throttle's + (power) or signal wire is open, or + is shorted to -. Check the "
               "plug, and the wires where they bend at the handlebar. Once it is fixed, let "
               "the throttle go fully and it comes back.";
        // The headline adds up the counters: low 0 + high 2 + spike 1 = 3. The advice follows
        // "last", here the spike, although high was counted more often, and 41.6 s is rounded to
        // 42.
        QVariantMap counted = guard("ok", "ok", 0.8, 4.2);
        counted["high"] = 2;
        counted["spike"] = 1;
        counted["last"] = "spike";
        counted["since"] = 41.6;
        QTest::newRow("counted")
            << counted
            << "Throttle: 3 wiring faults since power-up|The last was 42 s ago. The throttle "
               "signal jumped all at once. A loose plug, or the throttle plugged in while "
               "powered on. Check the plug is fully home.";
        // A copy, so the "counted" row keeps its numbers. With high at 0 the sum is 0 + 0 + 1 = 1,
        // which takes the singular wording.
        QVariantMap once = counted;
        once["high"] = 0;
        QTest::newRow("once")
            << once
            << "Throttle: one wiring fault since power-up|The last was 42 s ago. The "
               "throttle signal jumped all at once. A loose plug, or the throttle plugged in "
               "while powered on. Check the plug is fully home.";
        const QString stock =
            "Throttle: no wiring check|Its range is the stock 0 to 3.3 V, which a broken wire never "
            "leaves. Run the throttle check in Set Up to catch one.";
        // Two ways to the same text: a guard in state "ok" whose range is 0 to 3.3 V, and the
        // state "unguarded" even though its minimum is 0.5 V.
        QTest::newRow("stock range") << guard("ok", "ok", 0.0, 3.3) << stock;
        QTest::newRow("unguarded") << guard("unguarded", "ok", 0.5, 3.3) << stock;
        QVariantMap seen = guard("ok", "ok", 0.8, 4.2);
        seen["seen"] = true;
        seen["seenMin"] = 0.84;
        seen["seenMax"] = 4.12;
        // 0.84 and 4.12 V are the extremes read so far; the range is written with two decimals, so
        // 0.8 shows as 0.80.
        QTest::newRow("seen") << seen
                              << "Throttle wiring OK|It has read 0.84 to 4.12 V, inside 0.80 to 4.20 V.";
        // Here "seen" is false and there is no seenMin or seenMax, so the detail stays empty
        // instead of telling a range of zeros.
        QTest::newRow("not seen") << guard("ok", "ok", 0.8, 4.2) << "Throttle wiring OK|";
    }
    void throttleText()
    {
        QFETCH(QVariantMap, status);
        QFETCH(QString, text);
        QCOMPARE(joined(HealthWords::throttleText(status)), text);
    }
};

QTEST_GUILESS_MAIN(TestHealthWords)
#include "tst_healthwords.moc"
