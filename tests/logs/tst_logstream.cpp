/*
 * Drives LogStream through its calls in order: setField describes columns by index, start fixes
 * how many there are and may put a time column in front, setSamples fills the current row, and
 * tick stores that row. Every test makes its own stream, so no state passes between them.
 */
#include "logs/logstream.h"

#include <QTest>

namespace {

LOG_HEADER field(const QString &key)
{
    LOG_HEADER h;
    h.key = key;
    h.precision = 4;
    return h;
}

QStringList keys(const LogStream &s)
{
    QStringList out;
    for (const LOG_HEADER &h : s.headers)
        out.append(h.key);
    return out;
}

} // namespace

class TestLogStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void descriptionsLineUpWithTheirValues_data()
    {
        QTest::addColumn<bool>("appendTime");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<double>>("row");
        // f2 gets no sample, so its cell reads 0. Sample index 0 means f0 in both cases: the 7
        // lands behind the time here and in the first cell below.
        QTest::newRow("with time") << true << QStringList{"t_day", "f0", "f1", "f2"}
                                   << QList<double>{3600.5, 7, 8, 0};
        QTest::newRow("without time") << false << QStringList{"f0", "f1", "f2"} << QList<double>{7, 8, 0};
    }
    void descriptionsLineUpWithTheirValues()
    {
        QFETCH(bool, appendTime);
        QFETCH(QStringList, columns);
        QFETCH(QList<double>, row);
        LogStream s;
        for (int i = 0; i < 3; ++i)
            s.setField(i, field(QStringLiteral("f%1").arg(i)));
        QVERIFY(s.fieldsPending);
        s.start(3, 10, appendTime);
        QVERIFY(!s.fieldsPending);
        QVERIFY(s.running);
        QCOMPARE(keys(s), columns);
        if (appendTime)
            QCOMPARE(s.headers[0].precision, 2);
        s.setSamples(0, {7, 8});
        s.tick(3600.5);
        QCOMPARE(s.rows, QList<QList<double>>({row}));
    }

    void aDescriptionAfterTheStartLandsAtItsOwnIndex()
    {
        LogStream s;
        s.start(2, 10, true);
        s.setField(1, field("late"));
        QVERIFY(s.fieldsPending);
        // After the start the index counts the headers as they stand, time column included: 1 is
        // the place right behind t_day.
        QCOMPARE(keys(s), QStringList({"t_day", "late", ""}));
        s.setField(4, field("beyond"));
        // Index 4 grows the headers to 5, but the row keeps the 1 + 2 columns fixed at the start.
        QCOMPARE(s.headers.size(), 5);
        QCOMPARE(s.current.size(), 3);
    }

    void samplesPastTheLastColumnAreDropped()
    {
        LogStream s;
        s.start(3, 10, false);
        // With three columns, the values 1 and 2 fill columns 1 and 2, while 3 and 4 fall off the
        // end.
        s.setSamples(1, {1, 2, 3, 4});
        s.setSamples(-5, {9});
        s.tick(0);
        s.tick(0);
        QCOMPARE(s.rows, QList<QList<double>>({{0, 1, 2}, {0, 1, 2}}));
    }

    void startWithoutColumnsChangesNothingElse()
    {
        LogStream s;
        s.start(2, 10, false);
        s.tick(0);
        // Neither fields nor a time column: the row and the running state stay. With the time
        // column, further down, there is one column, so that call is a real start and clears the
        // rows.
        s.start(0, 10, false);
        QCOMPARE(s.rows.size(), 1);
        QVERIFY(s.running);
        s.start(0, 10, true);
        QCOMPARE(s.headers.size(), 1);
        QCOMPARE(s.headers[0].key, QStringLiteral("t_day"));
        QVERIFY(s.rows.isEmpty());
    }

    void tickIntervalIsAtLeastOneMillisecond_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("interval");
        QTest::newRow("10 Hz") << 10.0 << 100;
        QTest::newRow("3 Hz") << 3.0 << 333;
        QTest::newRow("1000 Hz") << 1000.0 << 1;
        // 1000 / 5000 is 0.2 ms, raised to 1; a rate of 0 gives 0 instead.
        QTest::newRow("5000 Hz") << 5000.0 << 1;
        QTest::newRow("no rate") << 0.0 << 0;
    }
    void tickIntervalIsAtLeastOneMillisecond()
    {
        QFETCH(double, rate);
        QFETCH(int, interval);
        LogStream s;
        s.start(1, rate, false);
        QCOMPARE(s.tickIntervalMs(), interval);
    }

    void rowsAndFieldsAreBounded()
    {
        LogStream s;
        s.start(1, 20, false);
        for (qsizetype i = 0; i < LogStream::maxRows + 10; ++i)
            s.tick(0);
        QCOMPARE(s.rows.size(), LogStream::maxRows);

        LogStream big;
        // A count this large is refused outright, not cut down to a bound.
        big.start(2000000000, 20, true);
        QVERIFY(!big.running);
        QVERIFY(big.headers.isEmpty());
        big.setField(2000000000, field("x"));
        QVERIFY(big.headers.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLogStream)
#include "tst_logstream.moc"
