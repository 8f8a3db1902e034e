/*
 * Checks that loading a log straight into columns gives the same result as parsing it first and
 * converting it afterwards. plain() takes the two steps and serves as the reference, and
 * compareLogs() holds the two results against each other, cell by cell. Hand-made rows cover the
 * odd inputs and the log generator supplies the bulk. Where the fast path sets a filter, it does
 * so before the data goes in and with the same numbers as plain().
 */
#include "logs/rtlogcolumnloader.h"
#include "rtloggenerator.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// The plain path: the realtime log's reader, then the conversion to columns.
LogAnalysisData plain(const QByteArray &data, qsizetype maxRows, bool filter)
{
    LogAnalysisData d;
    d.setFilter(filter, 4, 50);
    d.loadRealtime(RtLogFormat::parse(data, maxRows));
    return d;
}

// Bitwise, so 0 and -0 or two NaNs are told apart.
bool sameCell(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The size checks must stay ahead of the loops: a failed check returns at once, and the loops
// index fast with the sizes of slow.
void compareLogs(const LogAnalysisData &fast, const LogAnalysisData &slow)
{
    QCOMPARE(fast.headers, slow.headers);
    QCOMPARE(fast.rows.size(), slow.rows.size());
    for (qsizetype r = 0; r < slow.rows.size(); ++r) {
        QCOMPARE(fast.rows[r].size(), slow.rows[r].size());
        for (qsizetype c = 0; c < slow.rows[r].size(); ++c) {
            if (!sameCell(fast.rows[r][c], slow.rows[r][c]))
                QFAIL(qPrintable(QStringLiteral("row %1 column %2: %3 != %4")
                                     .arg(r)
                                     .arg(slow.headers[c].key)
                                     .arg(fast.rows[r][c], 0, 'g', 17)
                                     .arg(slow.rows[r][c], 0, 'g', 17)));
        }
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY(sameCell(fast.enuReference[i], slow.enuReference[i]));
    QCOMPARE(fast.indTDay, slow.indTDay);
    QCOMPARE(fast.indTripGnss, slow.indTripGnss);
    QCOMPARE(fast.faultColumns, slow.faultColumns);
}

// Both times are ms, and hAcc cycles through 1 to 7: ms = 1000 gives 1 + 6 = 7.
QByteArray fullRow(int ms, double v)
{
    LOG_DATA s;
    s.valTime = ms;
    s.values.v_in = v;
    s.values.fault_code = FAULT_CODE_DRV;
    s.setupValues.speed = v / 3;
    s.setupValues.current_in = 2;
    s.posTime = ms;
    s.lat = 57.7 + ms * 1e-8;
    s.lon = 12.9;
    s.hAcc = 1 + ms % 7;
    QByteArray out;
    RtLogFormat::appendRow(out, s);
    return out;
}

// A motor-values row as an older writer left it: only the first 22 columns.
QByteArray shortRow(int ms, const QByteArray &vIn, const QByteArray &fault)
{
    // Time, vIn, 18 zeros, fault and a final 1 make 1 + 1 + 18 + 1 + 1 = 22 columns, with the
    // fault in the 21st. vIn and fault go in as raw text, so a test can pass malformed numbers.
    return QByteArray::number(ms) + ";" + vIn + QByteArray(";0").repeated(18) + ";" + fault + ";1;\n";
}

} // namespace

class TestRtLogColumnLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void equalsThePlainPath_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray header = RtLogFormat::headerLine();
        QByteArray full = header;
        for (int i = 0; i < 30; ++i)
            full += fullRow(1000 * i, 40 + i * 0.37);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << header;
        QTest::newRow("full rows") << full;
        QTest::newRow("no final newline") << full.chopped(1);
        QTest::newRow("short rows") << header + shortRow(1, "48.5", "3") + shortRow(2, "49", "35") +
                                           shortRow(3, "1e3", "-1") + fullRow(4, 2);
        QByteArray crlf = full;
        crlf.replace("\n", "\r\n");
        QTest::newRow("CRLF") << crlf;
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + full;
        QByteArray commas = full;
        commas.replace(';', ',');
        QTest::newRow("comma separated") << commas;
        // The reader decides what each text means; the loader only has to agree. 1e400 is too
        // large for a double, 1e-320 lies below the normal range, and -0 differs from 0 only in
        // the sign bit.
        QTest::newRow("non-finite and odd numbers")
            << header + shortRow(1, "inf", "0") + shortRow(2, "nan", "0") + shortRow(3, "1e400", "0") +
                   shortRow(4, "-inf", "0") + shortRow(5, " 7 ", "0") + shortRow(6, ".5", "0") +
                   shortRow(7, "5.", "0") + shortRow(8, "+3", "0") + shortRow(9, "0x10", "0") +
                   shortRow(10, "1e-320", "0") + shortRow(11, "-0", "0") + shortRow(12, "abc", "0") +
                   shortRow(13, "", "0");
        // The fault column gets a fraction, a number beyond 32 bits, signs and spaces. The last
        // two rows try the time column with 2147483648, one too many for a signed 32-bit integer,
        // and with the lowest one, -2147483648.
        QTest::newRow("integer columns") << header + shortRow(1, "1", "1.5") +
                                                shortRow(2, "1", "99999999999") + shortRow(3, "1", "+2") +
                                                shortRow(4, "1", " 4 ") + shortRow(5, "1", "-7") +
                                                "2147483648;1" + QByteArray(";0").repeated(20) + "\n" +
                                                "-2147483648;1" + QByteArray(";0").repeated(20) + "\n";
        // Twenty extra fields, then a line of three fields and an empty line. The full row at the
        // end shows whether the loader gets back in step.
        QTest::newRow("long and broken lines") << header + fullRow(1, 1).chopped(1) +
                                                      QByteArray(";9").repeated(20) + "\n" + "1;2;3\n\n" +
                                                      fullRow(2, 2);
        QTest::newRow("no header, numbers first") << fullRow(1, 1) + fullRow(2, 2) + fullRow(3, 3);
        QTest::newRow("generated") << generatedRtLog(3000);
    }
    void equalsThePlainPath()
    {
        QFETCH(QByteArray, data);
        for (bool filter : {false, true}) {
            LogAnalysisData fast;
            fast.setFilter(filter, 4, 50);
            bool fastIsLog = false;
            {
                RtLogColumnLoader loader(fast, RtLog::maxSamples, data.size());
                // Odd chunks put line ends and CRLF pairs across chunk edges.
                for (qsizetype pos = 0; pos < data.size(); pos += 7)
                    loader.feed(QByteArrayView(data).sliced(pos, qMin<qsizetype>(7, data.size() - pos)));
                // finish() must follow the last chunk. For empty data the loop never runs, so it
                // is called without any feed() before it.
                fastIsLog = loader.finish();
            }
            compareLogs(fast, plain(data, RtLog::maxSamples, filter));
            bool plainIsLog = false;
            RtLogFormat::parse(data, 10, &plainIsLog);
            QCOMPARE(fastIsLog, plainIsLog);
        }
    }

    void keepsTheNewestRowsLikeTheReader()
    {
        const QByteArray data = generatedRtLog(200);
        // No setFilter() here, so a new LogAnalysisData has to give the same result as one with
        // the filter off.
        LogAnalysisData fast;
        RtLogColumnLoader::loadBytes(data, fast, 50);
        // The count is checked by itself because compareLogs() would also pass if both paths kept
        // too many rows.
        QCOMPARE(fast.rows.size(), 50);
        compareLogs(fast, plain(data, 50, false));
        LogAnalysisData none;
        RtLogColumnLoader::loadBytes(data, none, 0);
        compareLogs(none, plain(data, 0, false));
    }

    void aOneHourFileEqualsThePlainPath()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ride.csv");
        const QByteArray data = generatedRtLog();
        {
            // The end of this block closes the file and so flushes it before loadFile() opens it
            // by name.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        }
        LogAnalysisData fast;
        fast.setFilter(true, 4, 50);
        bool isLog = false;
        QVERIFY(RtLogColumnLoader::loadFile(path, fast, &isLog));
        QVERIFY(isLog);
        QCOMPARE(fast.rows.size(), 72000);
        compareLogs(fast, plain(data, RtLog::maxSamples, true));
        QVERIFY(fast.rows.last()[fast.indTripGnss] > 1000);

        LogAnalysisData untouched;
        // One header set beforehand shows that a failed load leaves the header count as it was.
        untouched.headers = {LOG_HEADER()};
        QVERIFY(!RtLogColumnLoader::loadFile(dir.filePath("missing.csv"), untouched));
        QCOMPARE(untouched.headers.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRtLogColumnLoader)
#include "tst_rtlogcolumnloader.moc"
