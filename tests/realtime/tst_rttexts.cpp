// The text panels of the statistics and battery pages.

#include "realtime/rttexts.h"

#include <QTest>

// Checks the text that RtTexts builds from telemetry structs for trip statistics, totals since
// start and battery state, plus the names and figures of battery temperatures. Each test fills a
// value struct or picks plain arguments, calls one RtTexts function and compares the wording,
// padding, units and decimals exactly. The trip tests share one helper that fixes the averages and
// peaks, so only the running time varies. No test depends on another.
class TestRtTexts : public QObject
{
    Q_OBJECT

    static STAT_VALUES trip(double countTime)
    {
        // The expected totals follow from these averages times the time: over 3661 s, 10 m/s gives
        // 36610 m, 500 W gives 508.472 Wh and 10 A gives 10.169 Ah.
        STAT_VALUES s;
        s.count_time = countTime;
        s.speed_avg = 10;
        s.speed_max = 20;
        s.power_avg = 500;
        s.current_avg = 10;
        return s;
    }

private Q_SLOTS:
    void tripLines_data()
    {
        QTest::addColumn<bool>("imperial");
        QTest::addColumn<QStringList>("expected");
        // Efficiency is energy over distance: 508.472 Wh / 36.61 km = 13.889 Wh/km.
        QTest::newRow("metric") << false
                                << QStringList{"Time       : 01:01:01",     "Distance   : 36610.00 m",
                                               "Efficiency : 13.889 Wh/km", "Energy     : 508.472 Wh",
                                               "Ah         : 10.169 Ah",    "Speed Avg  : 36.0 km/h",
                                               "Speed Max  : 72.0 km/h",    "I Avg      : 10.0 A"};
        // Distance stays in metres here; only speeds and efficiency convert, as in 13.889 *
        // 1.609344 = 22.352 Wh/mi.
        QTest::newRow("imperial") << true
                                  << QStringList{"Distance   : 36610.00 m", "Efficiency : 22.352 Wh/mi",
                                                 "Speed Avg  : 22.4 mph", "Speed Max  : 44.7 mph"};
    }
    void tripLines()
    {
        QFETCH(bool, imperial);
        QFETCH(QStringList, expected);
        const QString text = RtTexts::trip(trip(3661), imperial);
        QVERIFY(text.endsWith('\n'));
        // Without the chop, the closing newline would add an empty sixteenth entry.
        const QStringList lines = text.chopped(1).split('\n');
        QCOMPARE(lines.size(), 15);
        // Whole lines must match, padding included, but their order is not checked.
        for (const QString &line : expected)
            QVERIFY2(lines.contains(line), qPrintable(line + "\n" + text));
    }

    void tripTimeWrapsAtADay()
    {
        // 90000 s is 25 h, shown as one hour with no day count.
        QVERIFY(RtTexts::trip(trip(90000), false).startsWith("Time       : 01:00:00\n"));
    }

    void sinceStartLines()
    {
        SETUP_VALUES v;
        v.amp_hours = 1.5;
        v.watt_hours_charged = 0.25;
        v.tachometer_abs = 1234.5;
        // Ah are scaled to mAh, Wh are not; the fields left unset must print as zero.
        QCOMPARE(RtTexts::sinceStart(v), QStringLiteral("Ah Drawn   : 1500.0 mAh\n"
                                                        "Ah Charged : 0.0 mAh\n"
                                                        "Wh Drawn   : 0.000 Wh\n"
                                                        "Wh Charged : 0.250 Wh\n"
                                                        "Dist       : 0.00 m\n"
                                                        "Dist Abs   : 1234.50 m\n"));
    }

    void batteryLines()
    {
        BMS_VALUES v;
        v.v_cells = {3.9, 4.1, 4.0};
        v.v_tot = 12.0;
        v.i_in_ic = 2.5;
        v.soc = 0.5;
        v.status = QStringLiteral("CHARGING");
        const QStringList lines = RtTexts::bms(v).chopped(1).split('\n');
        QCOMPARE(lines.size(), 13);
        QCOMPARE(lines.at(0), QStringLiteral("Min-Max-Diff : 3.900 - 4.100 - 0.200 V"));
        // 12.0 V * 2.5 A, so the power comes from i_in_ic.
        QCOMPARE(lines.at(6), QStringLiteral("Power        : 30.00 W"));
        QCOMPARE(lines.at(9), QStringLiteral("SoC          : 50.0 %"));
        QCOMPARE(lines.at(12), QStringLiteral("Status       : CHARGING"));
    }

    // Without cells the figures are dashes, not infinities.
    void batteryWithoutCells()
    {
        const QString first = RtTexts::bms(BMS_VALUES()).section('\n', 0, 0);
        // Three dashes stand for the figures, the other two are the separators.
        QCOMPARE(first, QStringLiteral("Min-Max-Diff : - - - - - V"));
        QVERIFY(!RtTexts::bms(BMS_VALUES()).contains(QStringLiteral("inf")));
    }

    void temperatureNames_data()
    {
        QTest::addColumn<int>("dataVersion");
        QTest::addColumn<QStringList>("names");
        // After five fixed names the numbering starts at T1, so index 5 is T1 here but index 0 is
        // in version 2.
        QTest::newRow("version 1") << 1
                                   << QStringList{"IC", "Cell Min", "Cell Max", "Mosfet", "Ambient", "T1"};
        QTest::newRow("version 2") << 2 << QStringList{"T1", "T2", "T3"};
    }
    void temperatureNames()
    {
        QFETCH(int, dataVersion);
        QFETCH(QStringList, names);
        QStringList got;
        for (int i = 0; i < names.size(); ++i)
            got << RtTexts::bmsTemperatureName(i, dataVersion);
        QCOMPARE(got, names);
    }

    void temperatureFigures()
    {
        QCOMPARE(RtTexts::bmsTemperature(-300), QStringLiteral(" N/A"));
        // Both readings lie below absolute zero, so they cannot be real temperatures.
        QCOMPARE(RtTexts::bmsTemperature(-280), QStringLiteral(" N/A"));
        QCOMPARE(RtTexts::bmsTemperature(25.456), QStringLiteral("25.46 °C"));
    }
};

QTEST_GUILESS_MAIN(TestRtTexts)

#include "tst_rttexts.moc"
