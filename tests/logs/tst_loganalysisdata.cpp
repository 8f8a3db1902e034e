/*
 * Checks LogAnalysisData from reading and writing its column CSV to the trip, trace, statistics
 * and texts derived from a log. Many tests fill headers and rows by hand, and then the order of
 * calls matters: updateInds finds the columns, generateMissingEntries adds what is absent, and
 * truncate sets the window before shownRows, trace, times or statRows are read. After openCsv and
 * loadRealtime the tests use the results directly. The helpers at the top build columns and fixes
 * at known distances in metres, so expected trips can be worked out by hand.
 */
#include "logs/loganalysisdata.h"
#include "session/geodesy.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Rows = QList<QList<double>>;

LOG_HEADER col(const QString &key, int precision = 2, const QString &unit = {}, bool relative = false,
               bool time = false)
{
    // The name is the key in capitals, so expected text can tell the two fields apart: key k gives
    // k:K in a CSV header.
    LOG_HEADER h;
    h.key = key;
    h.name = key.toUpper();
    h.unit = unit;
    h.precision = precision;
    h.isRelativeToFirst = relative;
    h.isTimeStamp = time;
    return h;
}

// Latitude and longitude in degrees, then height, in the order Geodesy takes them. Tests that
// check x in metres use the same point as their reference.
constexpr double base[3] = {57.7, 12.9, 0};

// Latitude and longitude of a point `east` metres east of `base`.
QPair<double, double> east(double metres)
{
    // With a pure east offset the distance between two points is the difference of their
    // arguments: east(30) and east(70) lie 40 m apart, well within the tolerances used below. The
    // height that comes back is dropped.
    const double enu[3] = {metres, 0, 0};
    double llh[3];
    Geodesy::enuToLlh(base, enu, llh);
    return {llh[0], llh[1]};
}

// A log of fixes with time, position and accuracy; the trip comes from
// generateMissingEntries.
LogAnalysisData fixLog(const QList<QPair<double, double>> &timeAndEast, bool filter)
{
    LogAnalysisData d;
    // The filter must be set before generateMissingEntries, which computes the trip with it, and
    // updateInds must run before that call so the columns can be found.
    d.setFilter(filter, 10, 50);
    d.headers = {col("t_day"), col("gnss_lat", 6), col("gnss_lon", 6), col("gnss_h_acc")};
    for (const auto &[t, e] : timeAndEast) {
        const auto [lat, lon] = east(e);
        d.rows.append({t, lat, lon, 2.0});
    }
    d.updateInds();
    d.generateMissingEntries();
    return d;
}

// Reads through value(), which gives 0 for an index the row lacks, -1 included. A column of zeros
// therefore does not prove by itself that the column exists.
QList<double> column(const LogAnalysisData &d, int c)
{
    QList<double> out;
    for (const QList<double> &r : d.rows)
        out.append(r.value(c));
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The class has no members, so nothing carries over from one test to the
// next. A failing QCOMPARE or QVERIFY returns from the slot at once, which matters wherever
// something has to be restored.
class TestLogAnalysisData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csvWritesFixedPointWithTheColumnsPrecision_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("2.5 at 2") << 2.5 << 2 << QByteArray("2.50");
        QTest::newRow("1234.56 at 0") << 1234.56 << 0 << QByteArray("1235");
        QTest::newRow("negative") << -0.25 << 3 << QByteArray("-0.250");
        QTest::newRow("large") << 123456789.0 << 1 << QByteArray("123456789.0");
    }
    void csvWritesFixedPointWithTheColumnsPrecision()
    {
        QFETCH(double, value);
        QFETCH(int, precision);
        QFETCH(QByteArray, text);
        LogAnalysisData d;
        d.headers = {col("k", precision, "u", true, false), col("t", 0, "s", false, true)};
        d.rows = {{value, 7}};
        // A header cell is key:name:unit:precision:relative:time with the flags as 1 or 0, and no
        // line ends in a semicolon. Precision 0 rounds instead of cutting, so 1234.56 becomes
        // 1235.
        QCOMPARE(d.csv(), "k:K:u:" + QByteArray::number(precision) + ":1:0;t:T:s:0:0:1\n" + text + ";7\n");
    }

    void openCsvRefusesWhatIsNoColumnCsv_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("realtime header") << QByteArray("ms_today;input_voltage;\n1;2;\n");
        // A colon in the second cell is not enough: the first cell, a, has none, and the file is
        // refused.
        QTest::newRow("colon only later") << QByteArray("a;b:c:d\n1;2\n");
    }
    void openCsvRefusesWhatIsNoColumnCsv()
    {
        QFETCH(QByteArray, data);
        LogAnalysisData d;
        // Filled beforehand so that the checks below can show that a refused file leaves the
        // earlier headers and rows in place.
        d.headers = {col("kept")};
        d.rows = {{1.0}};
        d.updateInds();
        QCOMPARE(d.openCsv(data), LogAnalysisData::OpenNotColumnCsv);
        QCOMPARE(d.headers.size(), 1);
        QCOMPARE(d.headers[0].key, QStringLiteral("kept"));
        QCOMPARE(d.rows, Rows({{1.0}}));
    }

    void openCsvReadsCellsLineByLine()
    {
        LogAnalysisData d;
        // BOM, CRLF, a short line, a trailing ";", an empty cell, a comma
        // as separator, non-finite text.
        const QByteArray data = "\xEF\xBB\xBFt_day:Time:s:3:0:1;v:Volt:V:2:0:0;w\r\n"
                                "1;2;3\r\n"
                                "4;5\n"
                                "6;7;8;\n"
                                "9;;10\n"
                                ";1,5;inf\n"
                                "11;nan;1e999\n";
        // Of the six data lines four survive. "4;5" has too few cells and "6;7;8;" one too many,
        // so both are dropped. The empty cell in "9;;10" takes 2 from the last row kept, {1, 2,
        // 3}, not 5 or 7 from the dropped lines. In the next line the empty first cell takes 9,
        // while "1,5" and inf become 0, as do nan and 1e999. The byte order mark must go too, or
        // the first key would not be t_day.
        QCOMPARE(d.openCsv(data), LogAnalysisData::OpenOk);
        QCOMPARE(d.headers.size(), 3);
        QCOMPARE(d.headers[0].key, QStringLiteral("t_day"));
        QCOMPARE(d.headers[0].precision, 3);
        QVERIFY(d.headers[0].isTimeStamp);
        // A bare key is a valid cell after the first one: its name stays empty and its precision
        // falls back to 2.
        QCOMPARE(d.headers[2].key, QStringLiteral("w"));
        QCOMPARE(d.headers[2].name, QString());
        QCOMPARE(d.headers[2].precision, 2);
        QCOMPARE(d.rows, Rows({{1, 2, 3}, {9, 2, 10}, {9, 0, 0}, {11, 0, 0}}));
        QCOMPARE(d.indTDay, 0);
    }

    void openCsvBoundsWhatTheHeaderSays_data()
    {
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<int>("precision");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("time");
        // Precision is held between 0 and 17, and 3.9 is cut to 3. A flag of 2 counts as set and
        // one of x as unset. Fields after the sixth are ignored, and a cell that stops after the
        // name gets precision 2 with both flags off.
        QTest::newRow("huge precision") << QByteArray("k:n:u:1000000000:0:0") << 17 << false << false;
        QTest::newRow("negative precision") << QByteArray("k:n:u:-4:1:1") << 0 << true << true;
        QTest::newRow("fraction truncates") << QByteArray("k:n:u:3.9:2:x") << 3 << true << false;
        QTest::newRow("two fields") << QByteArray("k:n") << 2 << false << false;
        QTest::newRow("seven fields") << QByteArray("k:n:u:1:0:1:junk") << 1 << false << true;
    }
    void openCsvBoundsWhatTheHeaderSays()
    {
        QFETCH(QByteArray, cell);
        QFETCH(int, precision);
        QFETCH(bool, relative);
        QFETCH(bool, time);
        LogAnalysisData d;
        QCOMPARE(d.openCsv(cell + "\n1.123456\n"), LogAnalysisData::OpenOk);
        QCOMPARE(d.headers[0].precision, precision);
        QCOMPARE(d.headers[0].isRelativeToFirst, relative);
        QCOMPARE(d.headers[0].isTimeStamp, time);
        // A clamped precision still writes a bounded line.
        QVERIFY(d.csv().size() < 200);
    }

    // A file of little but line ends claims no memory for rows it never
    // has: with the address space bounded 400 MB above what the test uses,
    // a row list sized by its 40 million line ends could not be made.
    void openCsvReservesNothingFromLineEnds()
    {
        const QByteArray data = "t_day:Time:s:3:0:1;v:Volt:V:2:0:0\n1;2\n" + QByteArray(40'000'000, '\n');
        QFile statm(QStringLiteral("/proc/self/statm"));
        QVERIFY(statm.open(QIODevice::ReadOnly));
        // The first number in statm is the size of the whole address space in pages, the same
        // quantity RLIMIT_AS bounds. data is built before this point, so its 40 MB are already
        // counted.
        const qint64 used = statm.readAll().split(' ').first().toLongLong() * sysconf(_SC_PAGESIZE);
        rlimit previous{};
        getrlimit(RLIMIT_AS, &previous);
        rlimit bounded = previous;
        // 400 MB over 40 million line ends leaves about 10 bytes for each. Only the soft limit is
        // lowered, because a process may raise that again up to its hard limit.
        bounded.rlim_cur = rlim_t(used + 400LL * 1024 * 1024);
        QCOMPARE(setrlimit(RLIMIT_AS, &bounded), 0);
        LogAnalysisData d;
        // The result is stored and the limit restored before it is checked, since a failing
        // QCOMPARE returns at once and would leave the later tests running under the bound.
        const auto result = d.openCsv(data);
        setrlimit(RLIMIT_AS, &previous);
        QCOMPARE(result, LogAnalysisData::OpenOk);
        QCOMPARE(d.rows.size(), 1);
    }

    void csvRoundTripKeepsEveryColumn()
    {
        QRandomGenerator rng(23);
        LogAnalysisData d;
        for (int c = 0; c < 52; ++c) {
            // C++ leaves the order in which these arguments draw from rng open, so the columns may
            // differ between compilers. That does not affect the checks, which compare the result
            // with d itself and not with fixed values.
            LOG_HEADER h = col(QStringLiteral("key%1").arg(c), rng.bounded(0, 8),
                               QStringLiteral("u%1").arg(c), rng.bounded(2) == 1, rng.bounded(2) == 1);
            h.name = QStringLiteral("Name %1 °").arg(c);
            d.headers.append(h);
        }
        // A colon or semicolon inside a name or unit would split the header line, so both are
        // expected back as underscores. The loop below skips these two fields and the checks after
        // it cover them.
        d.headers[3].name = QStringLiteral("a:b;c");
        d.headers[4].unit = QStringLiteral("m;s");
        for (int r = 0; r < 40; ++r) {
            QList<double> row;
            for (int c = 0; c < 52; ++c)
                row.append(rng.generateDouble() * 2000 - 1000);
            d.rows.append(row);
        }
        LogAnalysisData back;
        QCOMPARE(back.openCsv(d.csv()), LogAnalysisData::OpenOk);
        // t_day and trip_gnss are not among the keys: the reader adds the
        // sample column; the rest must come back as written.
        QCOMPARE(back.headers.size(), 53);
        QCOMPARE(back.rows.size(), 40);
        for (int c = 0; c < 52; ++c) {
            const LOG_HEADER &a = d.headers[c];
            const LOG_HEADER &b = back.headers[c];
            QCOMPARE(b.key, a.key);
            if (c != 3)
                QCOMPARE(b.name, a.name);
            if (c != 4)
                QCOMPARE(b.unit, a.unit);
            QCOMPARE(b.precision, a.precision);
            QCOMPARE(b.isRelativeToFirst, a.isRelativeToFirst);
            QCOMPARE(b.isTimeStamp, a.isTimeStamp);
            // The text holds only as many digits as the column's precision, so a value may move by
            // half of the last digit, 0.005 at precision 2. The 1e-9 allows for floating-point
            // error.
            for (int r = 0; r < 40; ++r)
                QVERIFY(std::abs(back.rows[r][c] - d.rows[r][c]) <=
                        0.5 * std::pow(10.0, -a.precision) + 1e-9);
        }
        QCOMPARE(back.headers[3].name, QStringLiteral("a_b_c"));
        QCOMPARE(back.headers[4].unit, QStringLiteral("m_s"));
        QCOMPARE(back.headers[52].key, QStringLiteral("t_day"));
    }

    void updateIndsFindsKnownColumns()
    {
        LogAnalysisData d;
        d.headers = {col("fault"), col("gnss_lat"), col("x"), col("gnss_lat"), col("fault")};
        d.updateInds();
        // Both fault columns are listed, but of the two gnss_lat columns only the later index, 3,
        // is kept. A key that is absent gives -1.
        QCOMPARE(d.faultColumns, QList<int>({0, 4}));
        QCOMPARE(d.indGnssLat, 3);
        QCOMPARE(d.indGnssLon, -1);
    }

    void realtimeLogWithoutFixKeepsTheReference()
    {
        LogAnalysisData d;
        const double ref[3] = {1, 2, 3};
        d.setEnuRef(ref);
        // Only valTime is set below, so the test relies on a default LOG_DATA not counting as a
        // fix.
        QList<LOG_DATA> samples(5);
        for (int i = 0; i < 5; ++i)
            samples[i].valTime = 1000 * i;
        d.loadRealtime(samples);
        QCOMPARE(d.headers.size(), 52);
        QCOMPARE(column(d, d.indTripGnss), QList<double>(5, 0.0));
        double out[3];
        d.enuRef(out);
        QCOMPARE(QList<double>(out, out + 3), QList<double>({1, 2, 3}));
        QCOMPARE(d.headers[d.indTDay].precision, 3);
    }

    void realtimeTripAddsTheStepsBetweenFixes()
    {
        QList<LOG_DATA> samples(4);
        const double metres[4] = {0, 30, 0, 70};
        for (int i = 0; i < 4; ++i) {
            samples[i].valTime = 1000 * i;
            // A posTime of -1 marks row 2 as having no fix. If its position counted, the trip
            // would be 30 + 30 + 70 = 130 m instead of 30 + 40 = 70 m.
            samples[i].posTime = i == 2 ? -1 : 1000 * i;
            const auto [lat, lon] = east(metres[i]);
            samples[i].lat = lat;
            samples[i].lon = lon;
            samples[i].hAcc = i == 3 ? 1 : 3;
        }
        LogAnalysisData d;
        d.loadRealtime(samples);
        const QList<double> trip = column(d, d.indTripGnss);
        QCOMPARE(trip.size(), 4);
        QVERIFY(std::abs(trip[1] - 30) < 0.01);
        QCOMPARE(trip[2], trip[1]);
        QVERIFY(std::abs(trip[3] - 70) < 0.01);
        // Row 3 has the smallest hAcc, 1 against 3, and the reference is expected from it instead
        // of from the first fix.
        QCOMPARE(d.enuReference[0], samples[3].lat);
    }

    // Each case gives the times in seconds, the metres east and the trip expected at each fix. 150
    // m passes in 2 s, at 75 m/s, but not in 1 s. Where no time passes there is no speed to judge,
    // yet 5 m is accepted and 15 m is not.
    void jumpFilterRejectsImpossibleSteps_data()
    {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<double>>("metres");
        QTest::addColumn<QList<double>>("trip");
        QTest::newRow("150 m in 1 s rejected")
            << QList<double>{10, 11} << QList<double>{0, 150} << QList<double>{0, 0};
        QTest::newRow("150 m in 2 s accepted")
            << QList<double>{10, 12} << QList<double>{0, 150} << QList<double>{0, 150};
        QTest::newRow("15 m at once rejected")
            << QList<double>{10, 10} << QList<double>{0, 15} << QList<double>{0, 0};
        QTest::newRow("5 m at once accepted")
            << QList<double>{10, 10} << QList<double>{0, 5} << QList<double>{0, 5};
        // The 1000 m jump never enters the trip, but the last step from 1000 to 1010 adds its 10
        // m. The point distances are measured from must therefore have moved to 1000 by then, or a
        // lasting change of position would block the trip for good.
        QTest::newRow("sixth after five rejections")
            << QList<double>{0, 1, 2, 3, 4, 5, 6, 7}
            << QList<double>{0, 1000, 1000, 1000, 1000, 1000, 1000, 1010}
            << QList<double>{0, 0, 0, 0, 0, 0, 0, 10};
        // A plain difference of 1 - 86399 would be negative. Counted across midnight the step
        // takes 2 s, so 150 m passes at 75 m/s, while 250 m in the next case would need 125 m/s.
        QTest::newRow("midnight: 86399 s to 1 s is 2 s")
            << QList<double>{86399, 1, 5} << QList<double>{0, 150, 400} << QList<double>{0, 150, 400};
        QTest::newRow("midnight: 250 m in those 2 s rejected")
            << QList<double>{86399, 1} << QList<double>{0, 250} << QList<double>{0, 0};
    }
    void jumpFilterRejectsImpossibleSteps()
    {
        QFETCH(QList<double>, times);
        QFETCH(QList<double>, metres);
        QFETCH(QList<double>, trip);
        QList<QPair<double, double>> points;
        for (int i = 0; i < times.size(); ++i)
            points.append({times[i], metres[i]});
        const LogAnalysisData d = fixLog(points, true);
        const QList<double> got = column(d, d.indTripGnss);
        QCOMPARE(got.size(), trip.size());
        for (int i = 0; i < trip.size(); ++i)
            QVERIFY2(std::abs(got[i] - trip[i]) < 0.05, qPrintable(QString::number(got[i])));
        // Without the filter every fix counts.
        const LogAnalysisData open = fixLog(points, false);
        // Sums the bare steps, jumps included: 1000 + 10 = 1010 m for the case with five
        // rejections.
        double all = 0;
        for (int i = 1; i < metres.size(); ++i)
            all += std::abs(metres[i] - metres[i - 1]);
        QVERIFY(std::abs(column(open, open.indTripGnss).last() - all) < 0.05);
    }

    void generateMissingEntriesCompletesForeignLogs()
    {
        LogAnalysisData d;
        // Two columns come in and four come out: openCsv itself adds t_day, here just the row
        // number, and trip_gnss. The trip stays 0 although the positions lie far apart, as the log
        // has no accuracy column. The reference latitude checked below matches neither row, so it
        // was not taken from this log.
        QCOMPARE(d.openCsv("gnss_lat:a;gnss_lon:b\n1;2\n3;4\n"), LogAnalysisData::OpenOk);
        QCOMPARE(d.headers.size(), 4);
        QCOMPARE(d.headers[2].key, QStringLiteral("t_day"));
        QCOMPARE(d.headers[2].name, QStringLiteral("Sample"));
        QCOMPARE(column(d, 2), QList<double>({0, 1}));
        QCOMPARE(column(d, d.indTripGnss), QList<double>({0, 0}));
        QCOMPARE(d.enuReference[0], 57.71495867);
        // Again on its own result: nothing added.
        d.generateMissingEntries();
        QCOMPARE(d.headers.size(), 4);
    }

    void aTripBroughtAlongIsKeptUnlessItSaysNothing_data()
    {
        QTest::addColumn<QList<double>>("trip");
        QTest::addColumn<bool>("filter");
        QTest::addColumn<bool>("recomputed");
        QTest::newRow("all zeros") << QList<double>{0, 0, 0} << false << true;
        QTest::newRow("rising, filter off") << QList<double>{0, 5, 9} << false << false;
        QTest::newRow("rising, filter on") << QList<double>{0, 5, 9} << true << false;
        // Only the step from 5 to 60000 with the filter on makes a non-zero trip be replaced.
        QTest::newRow("a step over the limit") << QList<double>{0, 5, 60000} << true << true;
    }
    void aTripBroughtAlongIsKeptUnlessItSaysNothing()
    {
        QFETCH(QList<double>, trip);
        QFETCH(bool, filter);
        QFETCH(bool, recomputed);
        LogAnalysisData d;
        d.setFilter(filter, 10, 50);
        d.headers = {col("t_day"), col("gnss_lat", 6), col("gnss_lon", 6), col("gnss_h_acc"),
                     col("trip_gnss")};
        for (int i = 0; i < 3; ++i) {
            // The fixes lie 3 m apart, so a recomputed trip reads 0, 3, 6 and cannot be mistaken
            // for any of the trips supplied.
            const auto [lat, lon] = east(i * 3.0);
            d.rows.append({double(i), lat, lon, 2.0, trip[i]});
        }
        d.updateInds();
        d.generateMissingEntries();
        QCOMPARE(d.headers.size(), 5);
        const QList<double> got = column(d, 4);
        if (recomputed) {
            QVERIFY(std::abs(got[1] - 3) < 0.01);
            QVERIFY(std::abs(got[2] - 6) < 0.01);
        } else {
            QCOMPARE(got, trip);
        }
    }

    void truncateKeepsTheWindow_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<QList<double>>("kept");
        QTest::newRow("all") << 0.0 << 1.0 << QList<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The window starts at 4, not 5: half of the last index, 9, is 4.5 and is rounded down.
        QTest::newRow("second half") << 0.5 << 1.0 << QList<double>{4, 5, 6, 7, 8, 9};
        QTest::newRow("first fifth") << 0.0 << 0.2 << QList<double>{0, 1};
    }
    void truncateKeepsTheWindow()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(QList<double>, kept);
        LogAnalysisData d;
        d.headers = {col("x")};
        for (int i = 0; i < 10; ++i)
            d.rows.append(QList<double>{double(i)});
        d.updateInds();
        d.truncate(start, end);
        QList<double> got;
        for (const QList<double> &r : d.shownRows)
            got.append(r[0]);
        QCOMPARE(got, kept);
    }

    void traceTakesOnePointPerFix()
    {
        LogAnalysisData d;
        d.setFilter(false, 10, 50);
        const double ref[3] = {base[0], base[1], 0};
        d.setEnuRef(ref);
        d.headers = {col("t_day"), col("t_day_pos"), col("gnss_lat"), col("gnss_lon"), col("gnss_h_acc")};
        const auto p1 = east(10);
        const auto p2 = east(20);
        // Rows 0 and 1 share the fix time 1 and make one point. Row 2 has an accuracy of 0 and is
        // no fix. Row 3 has the same position, so the time text 1.2 is what shows that the second
        // point came from it and not from row 2.
        d.rows = {{1, 1, p1.first, p1.second, 2},
                  {1.05, 1, p1.first, p1.second, 2},
                  {1.1, 1.1, p2.first, p2.second, 0},
                  {1.2, 1.2, p2.first, p2.second, 2}};
        d.updateInds();
        d.truncate(0, 1);
        QCOMPARE(d.trace.size(), 2);
        QVERIFY(std::abs(d.trace[0].x - 10) < 0.01);
        QVERIFY(std::abs(d.trace[1].x - 20) < 0.01);
        QCOMPARE(d.trace[1].timeText, QStringLiteral("1.2"));
        double xy[2];
        QVERIFY(!d.positionOf(d.rows[2], xy));
        QVERIFY(d.positionOf(d.rows[3], xy));
        QVERIFY(std::abs(xy[0] - 20) < 0.01);
    }

    void timesAndSamplesCrossMidnight()
    {
        LogAnalysisData d;
        d.headers = {col("t_day", 3, "s", false, true)};
        d.rows = {{85800}, {86000}, {1}};
        d.updateInds();
        d.truncate(0, 1);
        // The last row lies 86400 - 85800 + 1 = 601 s after the first. A time between two samples
        // gives the later one, so 300 finds the row at 601, and a time past the end gives the
        // first row.
        QCOMPARE(d.times(), QList<double>({0, 200, 601}));
        QCOMPARE(d.sampleAt(300), QList<double>({1}));
        QCOMPARE(d.sampleAt(1000), QList<double>({85800}));
    }

    void valueTextsFollowTheColumn_data()
    {
        QTest::addColumn<LOG_HEADER>("header");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fault name") << col("fault", 0) << 0.0 << 3.0 << QStringLiteral("DRV");
        QTest::newRow("fault none") << col("fault", 0) << 0.0 << 0.0 << QStringLiteral("NONE");
        // A code without a name still shows its number, whether it is too high, negative or far
        // beyond the range of an int.
        QTest::newRow("fault 35") << col("fault", 0) << 0.0 << 35.0 << QStringLiteral("UNKNOWN (35)");
        QTest::newRow("fault -1") << col("fault", 0) << 0.0 << -1.0 << QStringLiteral("UNKNOWN (-1)");
        QTest::newRow("fault huge") << col("fault", 0) << 0.0 << 1e300 << QStringLiteral("UNKNOWN (1e+300)");
        // A relative column subtracts the first row: 3761.5 - 100 = 3661.5 s, or 01:01:01.500. In
        // the next case 10 - 86000 is negative and a day is added, giving 410 s or 00:06:50.
        QTest::newRow("trip time") << col("t_trip", 3, "s", true, true) << 100.0 << 3761.5
                                   << QStringLiteral("01:01:01.500");
        QTest::newRow("relative wraps")
            << col("t_trip", 3, "s", true, true) << 86000.0 << 10.0 << QStringLiteral("00:06:50.000");
        QTest::newRow("no fix") << col("t_day_pos", 3, "s", false, true) << 0.0 << -0.001
                                << QStringLiteral("23:59:59.999");
        // The empty text is a marker and not the expected output. The test then checks only for 12
        // characters, the length of a time such as 23:59:59.999.
        QTest::newRow("huge time") << col("t_day", 3, "s", false, true) << 0.0 << 1e300 << QString();
        QTest::newRow("volts") << col("v", 2, "V") << 0.0 << 12.3456 << QStringLiteral("12.35 V");
        // The space before the unit stays even when the unit is empty.
        QTest::newRow("no unit") << col("erpm", 0) << 0.0 << 1500.4 << QStringLiteral("1500 ");
    }
    void valueTextsFollowTheColumn()
    {
        QFETCH(LOG_HEADER, header);
        QFETCH(double, first);
        QFETCH(double, value);
        QFETCH(QString, text);
        LogAnalysisData d;
        d.headers = {header};
        d.rows = {{first}, {value}};
        d.updateInds();
        d.truncate(0, 1);
        const QStringList texts = d.valueTexts(d.rows[1]);
        QCOMPARE(texts.size(), 1);
        if (text.isEmpty())
            QCOMPARE(texts[0].size(), 12); // some time of day, and no crash
        else
            QCOMPARE(texts[0], text);
    }

    void statRowsSumUpTheWindow()
    {
        LogAnalysisData d;
        d.headers = {col("t_day", 3, "s", false, true), col("trip_ruxo_abs"), col("cnt_wh"),
                     col("cnt_wh_chg"), col("cnt_ah")};
        // 100 m in 10 s is 10 m/s or 36 km/h. Energy used less energy charged is 2 - 0.5 = 1.5 Wh
        // over 0.1 km, hence 15 wh/km, and 3 samples in 10 s give 0.30 Hz. Without a trip_gnss
        // column the GNSS efficiency can only be a dash.
        d.rows = {{100, 0, 0, 0, 0}, {105, 50, 1, 0.2, 7}, {110, 100, 2, 0.5, 9}};
        d.updateInds();
        d.truncate(0, 1);
        QHash<QString, QString> stats;
        for (const auto &[name, value] : d.statRows())
            stats.insert(name, value);
        QCOMPARE(stats.size(), 14);
        QCOMPARE(stats.value("Samples"), QStringLiteral("3"));
        QCOMPARE(stats.value("Total Time"), QStringLiteral("00:00:10.000"));
        QCOMPARE(stats.value("Avg Speed"), QStringLiteral("36.00 km/h"));
        QCOMPARE(stats.value("Efficiency"), QStringLiteral("15.00 wh/km"));
        QCOMPARE(stats.value("Efficiency GNSS"), QStringLiteral("-"));
        QCOMPARE(stats.value("Ah"), QStringLiteral("9.00 Ah"));
        QCOMPARE(stats.value("Avg Sample Rate"), QStringLiteral("0.30 Hz"));
        // In the unit the preference asks for.
        for (const auto &[name, value] : d.statRows(true))
            stats.insert(name, value);
        QCOMPARE(stats.value("Avg Speed"), QStringLiteral("22.37 mph"));

        // Cutting three rows at 0.4 leaves too short a window for sums, and the list is then empty
        // instead of holding zeros.
        d.truncate(0, 0.4);
        QVERIFY(d.statRows().isEmpty());

        // Values there: not an all-zero log; the time stamps do not count.
        QVERIFY(!d.valuesAllZero());
        // The rows are replaced without another updateInds, which works because the headers, and
        // so the column positions, are unchanged. The 100 and 105 in t_day must not count as
        // values.
        d.rows = {{100, 0, 0, 0, 0}, {105, 0, 0, 0, 0}};
        QVERIFY(d.valuesAllZero());
    }

    void liveFixIsPlacedAboutTheReference()
    {
        const double ref[3] = {base[0], base[1], 0};
        GNSS_DATA fix;
        const auto near = east(100);
        fix.lat = near.first;
        fix.lon = near.second;
        fix.hdop = 10;
        double xy[2];
        // The same fix with hdop 10 gives 0 with the flag on and 1 with it off, so the refusal
        // comes from the flag and its limits, not from the position.
        QCOMPARE(LogAnalysisData::placeLiveFix(fix, ref, true, 20, 50, xy), 0);
        QCOMPARE(LogAnalysisData::placeLiveFix(fix, ref, false, 20, 50, xy), 1);
        QVERIFY(std::abs(xy[0] - 100) < 0.01);
        const auto far = east(12000);
        fix.lat = far.first;
        fix.lon = far.second;
        QCOMPARE(LogAnalysisData::placeLiveFix(fix, ref, false, 20, 50, xy), 2);
        // xy held about 100 from the earlier call, so this shows that the call for the distant fix
        // writes it again. Against 0.0 QCOMPARE has no tolerance, so the value must be exactly
        // zero.
        QCOMPARE(xy[0], 0.0);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLogAnalysisData)
#include "tst_loganalysisdata.moc"
