/*
 * Feeds replies into a session's command signals and checks what RtLog writes, keeps in memory and
 * loads back. A reply with motor values adds a row to the open log, filled up with the latest
 * setup, IMU and position values, which add no row of their own. Every test gets a new session
 * from init(), with a clock that the test moves and no position source unless it sets one.
 * Failures are collected from RtLog's own signal, and cleanup() requires that the session showed
 * no dialog and no bad status.
 */
#include "commands/commands.h"
#include "logs/rtlog.h"
#include "logs/rtlogformat.h"
#include "session/ruxointerface.h"

#include <QBuffer>
#include <QNmeaPositionInfoSource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The file ends in a newline, so split() leaves an empty last piece; dropping it makes size() the
// number of lines. A file that cannot be opened gives an empty list.
QList<QByteArray> readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// One row as the writer would append it, newline included, so tests can build file contents
// without opening a log.
QByteArray rowOf(const LOG_DATA &s)
{
    QByteArray out;
    RtLogFormat::appendRow(out, s);
    return out;
}

// A motor-values row as an older writer left it: only the first 22 columns.
QByteArray shortRow(int ms, double vIn, int fault)
{
    // Time and voltage, 18 zeros, the fault code and a 1 make 22 columns, which puts the fault
    // code at index 20.
    return QByteArray::number(ms) + ";" + QByteArray::number(vIn) + QByteArray(";0").repeated(18) + ";" +
           QByteArray::number(fault) + ";1;\n";
}

} // namespace

class TestRtLog : public QObject
{
    Q_OBJECT

    QTemporaryDir mHome;
    // The log's clock reads this at each call, so moving it in the middle of a test changes the
    // time of what follows.
    QDateTime mNow;
    RuxoInterface *mRuxo = nullptr;
    // The session's own log seen as RtLog, to reach the clock, the position source and the other
    // settings; it is not deleted here.
    RtLog *mLog = nullptr;
    // Stays empty in a passing test: cleanup() checks it along with mBadStatuses.
    QStringList mDialogs;
    QStringList mStatuses;
    QStringList mBadStatuses;
    // "title|why" of each failure the log signalled.
    QStringList mFailures;

    // Emits the signal that a decoded reply would cause, so no board and no connection are needed.
    void emitValues(const MC_VALUES &v) { Q_EMIT mRuxo->commands()->valuesReceived(v, 0xFFFFFFFF); }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt takes its settings and data folders from these variables, so they are set before the
        // first session is built and keep the user's own files out of the test.
        qputenv("XDG_CONFIG_HOME", mHome.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", mHome.filePath(QStringLiteral("data")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("BrindlowTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_rtlog"));
        RtLog::install();
    }

    void init()
    {
        mRuxo = new RuxoInterface;
        // Null unless RtLog::install() ran before the session was built.
        mLog = dynamic_cast<RtLog *>(mRuxo->rtLog());
        QVERIFY(mLog);
        // 09:05:01 is 32701 s after midnight, so rows written at this moment carry 32701000 ms.
        mNow = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1), Qt::UTC);
        mLog->setClock([this] { return mNow; });
        // No positions unless a test gives a source.
        mLog->setPositionSourceFactory([](QObject *) { return nullptr; });
        mLog->setQuiet(true);
        mDialogs.clear();
        mStatuses.clear();
        mBadStatuses.clear();
        mFailures.clear();
        connect(mLog, &RtLog::failed, this,
                [this](const QString &title, const QString &why) { mFailures << title + "|" + why; });
        connect(
            mRuxo, &RuxoInterface::messageDialog, this,
            [this](const QString &title, const QString &msg, bool, bool) { mDialogs << title + "|" + msg; });
        connect(mRuxo, &RuxoInterface::statusMessage, this, [this](const QString &msg, bool isGood) {
            mStatuses << msg;
            if (!isGood)
                mBadStatuses << msg;
        });
    }

    // A descriptor on the device that refuses every write with "no space".
    static int fullDisk() { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }

    void cleanup()
    {
        // The log signals its failures; the window shows them, not the session.
        QVERIFY2(mDialogs.isEmpty(), qPrintable(mDialogs.join('\n')));
        QVERIFY2(mBadStatuses.isEmpty(), qPrintable(mBadStatuses.join('\n')));
        delete mRuxo;
        mRuxo = nullptr;
    }

    void numbersAreWrittenLikePrintf_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("general");
        QTest::addColumn<QByteArray>("fixed");
        // General form keeps six significant digits, fixed form eight decimals whatever the size
        // of the number.
        QTest::newRow("rounded to six digits")
            << 12.345678 << QByteArray("12.3457") << QByteArray("12.34567800");
        QTest::newRow("small") << 0.00001 << QByteArray("1e-05") << QByteArray("0.00001000");
        // Seven digits before the point are more than the general form holds, so it changes to an
        // exponent and loses the last digit.
        QTest::newRow("large") << 1234567.0 << QByteArray("1.23457e+06") << QByteArray("1234567.00000000");
        QTest::newRow("whole") << 57.5 << QByteArray("57.5") << QByteArray("57.50000000");
        QTest::newRow("zero") << 0.0 << QByteArray("0") << QByteArray("0.00000000");
        QTest::newRow("negative") << -3.25 << QByteArray("-3.25") << QByteArray("-3.25000000");
    }

    void numbersAreWrittenLikePrintf()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, general);
        QFETCH(QByteArray, fixed);
        LOG_DATA s;
        s.values.v_in = value;       // column 2, general form
        s.imuValues.gyroZ = value;   // column 47, general form
        s.lat = value;               // column 49, fixed form
        s.values.pas_output = value; // column 60, fixed form
        // chopped(1) takes off the newline. Each value is followed by a semicolon, so 61 columns
        // split into 62 pieces, the last of them empty.
        const QList<QByteArray> t = rowOf(s).chopped(1).split(';');
        QCOMPARE(t.size(), 62);
        QCOMPARE(t.last(), QByteArray());
        // Indices count from 0 while the column numbers above count from 1, hence 1 for column 2.
        QCOMPARE(t[1], general);
        QCOMPARE(t[46], general);
        QCOMPARE(t[48], fixed);
        QCOMPARE(t[59], fixed);
    }

    void headerHasEveryColumn()
    {
        const QList<QByteArray> t = RtLogFormat::headerLine().chopped(1).split(';');
        // The same 62 pieces as a row gives in the test above: names and values have to stay in
        // step, or loaded columns would shift.
        QCOMPARE(t.size(), 62);
        QCOMPARE(t.first(), QByteArray("ms_today"));
        // Each group of columns begins with its own time: setup at 24, IMU at 37, position at 47.
        // The pedal flags are the last column.
        QCOMPARE(t[24], QByteArray("ms_today_setup"));
        QCOMPARE(t[37], QByteArray("ms_today_imu"));
        QCOMPARE(t[47], QByteArray("gnss_posTime"));
        QCOMPARE(t[60], QByteArray("pas_flags"));
    }

    void rowsFollowTheRepliesAndCarryTheLatestValues()
    {
        // None of the folders exists yet, so the log has to make the whole path.
        QVERIFY(mRuxo->rtLog()->openInFolder(mHome.filePath(QStringLiteral("logs/a/b"))));
        QVERIFY(mRuxo->rtLog()->isOpen());
        const QString path = mRuxo->rtLog()->filePath();
        QVERIFY(path.endsWith(QStringLiteral("/logs/a/b/2026-03-07_09-05-01.csv")) ||
                path.contains("2026-03-07"));
        // A missing position source is reported but does not stop the log: the open above still
        // returned true.
        QVERIFY(mFailures.contains(QStringLiteral("Positioning|Could not get Positioning Working.")));

        MC_VALUES v;
        v.v_in = 48.5;
        v.rpm = 12345.678;
        v.tachometer_abs = 99;
        v.fault_code = FAULT_CODE_OVER_VOLTAGE;
        v.pas_flags = 3;
        emitValues(v); // before any setup or IMU reply

        // The setup and IMU replies arrive 250 ms after the first row and the next motor values at
        // 300 ms, so the second row shows which time goes where.
        mNow = mNow.addMSecs(250);
        SETUP_VALUES st;
        st.speed = 4.25;
        st.num_ruxos = 2;
        Q_EMIT mRuxo->commands()->valuesSetupReceived(st, 0xFFFFFFFF);
        IMU_VALUES imu;
        imu.roll = 0.5;
        Q_EMIT mRuxo->commands()->valuesImuReceived(imu, 0x1FF);
        mNow = mNow.addMSecs(50);
        emitValues(v);

        const QList<QByteArray> lines = readLines(path);
        // A header and two rows, as the setup and IMU replies wrote none. The log is still open,
        // so rows reach the file as they come.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0] + '\n', RtLogFormat::headerLine());
        const QList<QByteArray> first = lines[1].split(';');
        QCOMPARE(first.size(), 62);
        QCOMPARE(first[0], QByteArray::number((9 * 3600 + 5 * 60 + 1) * 1000));
        QCOMPARE(first[1], QByteArray("48.5"));
        // Six significant digits: 12345.678 is cut to 12345.7.
        QCOMPARE(first[11], QByteArray("12345.7"));
        QCOMPARE(first[18], QByteArray("99"));
        QCOMPARE(first[20], QByteArray::number(int(FAULT_CODE_OVER_VOLTAGE)));
        // A time of -1 marks a group that has had no reply yet. Its values read 0, and without the
        // mark they could pass for measured ones.
        QCOMPARE(first[24], QByteArray("-1"));
        QCOMPARE(first[33], QByteArray("0"));
        QCOMPARE(first[37], QByteArray("-1"));
        QCOMPARE(first[47], QByteArray("-1"));
        QCOMPARE(first[60], QByteArray("3"));

        const QList<QByteArray> second = lines[2].split(';');
        // The time at which the setup reply came in, 32701250, and not the row's own 32701300.
        QCOMPARE(second[24], QByteArray::number((9 * 3600 + 5 * 60 + 1) * 1000 + 250));
        QCOMPARE(second[33], QByteArray("4.25"));
        QCOMPARE(second[36], QByteArray("2"));
        QCOMPARE(second[38], QByteArray("0.5"));

        const QList<LOG_DATA> samples = mRuxo->rtLog()->samples();
        QCOMPARE(samples.size(), 2);
        QCOMPARE(samples[1].setupValues.speed, 4.25);
        // aux1 holds the time of the setup values and aux2 that of the IMU values, both -1 until
        // the first reply.
        QCOMPARE(samples[1].aux1, second[24].toInt());
        QCOMPARE(samples[0].aux2, -1);

        // Closed: nothing is written, but the latest values still change.
        mRuxo->rtLog()->close();
        QVERIFY(!mRuxo->rtLog()->isOpen());
        st.speed = 9;
        Q_EMIT mRuxo->commands()->valuesSetupReceived(st, 0xFFFFFFFF);
        emitValues(v);
        QCOMPARE(readLines(path).size(), 3);
        // Closing ends the writing but keeps the samples, so a ride can still be looked at.
        QCOMPARE(mRuxo->rtLog()->samples().size(), 2);
        QCOMPARE(mRuxo->getLastSetupValues().speed, 9.0);

        // What the writer wrote loads back, to six digits.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(QUrl::fromLocalFile(path).toString()));
        const QList<LOG_DATA> loaded = mRuxo->rtLog()->samples();
        QCOMPARE(loaded.size(), 2);
        // The loaded value is the rounded one from the file, not the 12345.678 that was logged.
        QCOMPARE(loaded[1].values.rpm, 12345.7);
        QCOMPARE(loaded[1].values.v_in, 48.5);
        QCOMPARE(loaded[1].values.fault_code, FAULT_CODE_OVER_VOLTAGE);
        // 4.25 and 2 fit into six digits, so these come back exactly and can be compared as a
        // whole.
        QCOMPARE(loaded[1].setupValues, samples[1].setupValues);
        QCOMPARE(loaded[1].aux1, samples[1].aux1);
        QCOMPARE(loaded[0].aux1, -1);
        QCOMPARE(mStatuses.last(), QStringLiteral("Loaded 2 log entries"));
    }

    void aFixIsUsedWhileAtMostTwoWholeSecondsOld_data()
    {
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("used");
        // Ages are cut to whole seconds: 2900 ms count as 2 and the fix is used, 3000 ms count as
        // 3 and it is not.
        QTest::newRow("2.9 s") << 2900 << true;
        QTest::newRow("3.0 s") << 3000 << false;
    }

    void aFixIsUsedWhileAtMostTwoWholeSecondsOld()
    {
        QFETCH(int, ageMs);
        QFETCH(bool, used);
        QVERIFY(mRuxo->rtLog()->openInFolder(mHome.filePath(QStringLiteral("fix"))));
        // Stamped 100 ms before it is handed over, so that the time of the fix and the time of its
        // arrival can be told apart in the row.
        QGeoPositionInfo fix(QGeoCoordinate(57.5, 11.25), mNow.addMSecs(-100));
        fix.setAttribute(QGeoPositionInfo::GroundSpeed, 3.5);
        mLog->takePosition(fix); // no altitude, no accuracies
        // The clock moves on between the fix and the motor values; this is the age under test.
        mNow = mNow.addMSecs(ageMs);
        emitValues(MC_VALUES());

        const QList<QByteArray> t = readLines(mRuxo->rtLog()->filePath()).last().split(';');
        if (used) {
            // The fix's own time, 32700900, is written, not the moment it arrived.
            QCOMPARE(t[47], QByteArray::number((9 * 3600 + 5 * 60 + 1) * 1000 - 100));
            QCOMPARE(t[48], QByteArray("57.50000000"));
            QCOMPARE(t[49], QByteArray("11.25000000"));
            // A coordinate without altitude reports NaN, and an attribute that was not set has no
            // value either; both are written as 0 so that the row holds plain numbers.
            QCOMPARE(t[50], QByteArray("0.00000000"));
            QCOMPARE(t[51], QByteArray("3.50000000"));
            QCOMPARE(t[53], QByteArray("0.00000000"));
        } else {
            // An old fix leaves no trace: its time goes back to -1 and its values to 0, rather
            // than a stale place beside fresh motor values.
            QCOMPARE(t[47], QByteArray("-1"));
            QCOMPARE(t[48], QByteArray("0.00000000"));
            QCOMPARE(t[51], QByteArray("0.00000000"));
        }
        mRuxo->rtLog()->close();
    }

    void positionsComeFromTheSourceOfEachOpen()
    {
        // An NMEA replay stands in for the phone's receiver.
        QByteArray nmea = "$GPRMC,090501.000,A,5730.000,N,01115.000,E,10.0,0.0,070326,,,A*";
        // The NMEA checksum is the exclusive or of the characters between "$" and "*", which is
        // what mid(1, size - 2) cuts out.
        quint8 sum = 0;
        for (char c : nmea.mid(1, nmea.size() - 2))
            sum ^= quint8(c);
        // Two hexadecimal digits in capitals, with a leading zero where the sum is below 16, and
        // the line end that the format asks for.
        nmea += QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
        auto *buffer = new QBuffer(this);
        buffer->setData(nmea.repeated(3));
        mLog->setPositionSourceFactory([buffer](QObject *parent) {
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            source->setDevice(buffer);
            return source;
        });
        // The spy waits for events in real time, so the log's clock has to run as well instead of
        // standing still at mNow.
        mLog->setClock([] { return QDateTime::currentDateTimeUtc(); });
        QVERIFY(mRuxo->rtLog()->openInFolder(mHome.filePath(QStringLiteral("nmea"))));
        // The source is made by the factory when the log opens, so it can be asked for only from
        // here on.
        QVERIFY(mLog->positionSource());
        QSignalSpy spy(mLog->positionSource(), &QGeoPositionInfoSource::positionUpdated);
        QVERIFY(spy.wait(3000));
        emitValues(MC_VALUES());
        const LOG_DATA s = mRuxo->rtLog()->samples().last();
        // NMEA gives degrees and minutes in one number: 5730.000 is 57 degrees 30 minutes, or
        // 57.5, and 01115.000 is 11.25.
        QCOMPARE(s.lat, 57.5);
        QCOMPARE(s.lon, 11.25);
        // The sentence carries 10 knots, and a knot is 1852 m per hour, so about 5.14 m/s are
        // expected.
        QVERIFY(qAbs(s.gVel - 10.0 * 1852.0 / 3600.0) < 0.01);
        QCOMPARE(s.posTime, (9 * 3600 + 5 * 60 + 1) * 1000);
        mRuxo->rtLog()->close();
    }

    void twoOpensInOneSecondKeepBothFiles()
    {
        const QString dir = mHome.filePath(QStringLiteral("same"));
        QVERIFY(mRuxo->rtLog()->openInFolder(dir, QStringLiteral("ride-")));
        const QString first = mRuxo->rtLog()->filePath();
        emitValues(MC_VALUES());
        // The clock has not moved, so this open arrives at the same name while the first log is
        // still open. The folder is given as a URL this time, and both forms have to lead to the
        // same place.
        QVERIFY(mRuxo->rtLog()->openInFolder(QUrl::fromLocalFile(dir).toString(), QStringLiteral("ride-")));
        const QString second = mRuxo->rtLog()->filePath();
        QVERIFY(first.endsWith(QStringLiteral("/ride-2026-03-07_09-05-01.csv")));
        QVERIFY(second.endsWith(QStringLiteral("/ride-2026-03-07_09-05-01_2.csv")));
        QCOMPARE(readLines(first).size(), 2); // header and the row: not truncated
        QCOMPARE(readLines(second).size(), 1);
        // Each open begins with an empty list; the row of the first log is on disk alone.
        QVERIFY(mRuxo->rtLog()->samples().isEmpty());
    }

    void openProblemsAreReported()
    {
        QFile blocker(mHome.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A plain file stands where the parent folder should be, so the folder cannot be made.
        QVERIFY(!mRuxo->rtLog()->openInFolder(mHome.filePath(QStringLiteral("blocker/sub"))));
        QCOMPARE(mFailures.last(), QStringLiteral("Log to file|Output directory does not exist"));

        // A prefix with a path in it would put the file outside the chosen folder. The open is
        // refused, and the check below looks for the file where it would have landed.
        QVERIFY(!mRuxo->rtLog()->openInFolder(mHome.filePath(QStringLiteral("x")), QStringLiteral("../up-")));
        QCOMPARE(mFailures.last(), QStringLiteral("Log to file|Could not open file for writing."));
        QVERIFY(!QFileInfo::exists(mHome.filePath(QStringLiteral("up-2026-03-07_09-05-01.csv"))));

        mLog->setQuiet(false);
        QVERIFY(!mRuxo->rtLog()->openInGrantedFolder());
        QVERIFY(mFailures.last().startsWith(QStringLiteral("Log to file|No log folder has been chosen")));
        // -1 is what a failed open() returns, so it must not count as a descriptor to log to.
        QVERIFY(!mRuxo->rtLog()->openOnDescriptor(-1, QStringLiteral("x.csv")));
        QVERIFY(!mRuxo->rtLog()->isOpen());

        QVERIFY(!mRuxo->rtLog()->loadRtLogFile(mHome.filePath(QStringLiteral("missing.csv"))));
        QCOMPARE(mFailures.last(), QStringLiteral("Read Log File|Could not open\n%1\nfor reading.")
                                       .arg(mHome.filePath(QStringLiteral("missing.csv"))));
    }

    void aDescriptorLogUsesTheGivenName()
    {
        QFile target(mHome.filePath(QStringLiteral("fd.csv")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        // A second descriptor for the same file: closing the QFile gives up its own one and leaves
        // this one to the log.
        const int fd = ::dup(target.handle());
        target.close();
        QVERIFY(mRuxo->rtLog()->openOnDescriptor(fd, QStringLiteral("given.csv")));
        // A bare descriptor has no path to show, so the log goes by the name it was given.
        QCOMPARE(mRuxo->rtLog()->filePath(), QStringLiteral("given.csv"));
        emitValues(MC_VALUES());
        mRuxo->rtLog()->close();
        // Header and row are in the file after close(), although the log knew it by the descriptor
        // alone.
        QCOMPARE(readLines(mHome.filePath(QStringLiteral("fd.csv"))).size(), 2);
    }

    void loadingReadsWhatTheLineCarries()
    {
        LOG_DATA full;
        // The values are chosen to survive six digits and eight decimals, so the loaded sample can
        // be compared with this one as a whole.
        full.valTime = 1000;
        full.values.v_in = 50.25;
        full.values.vd = 1.5;
        full.values.pas_cadence = 80;
        full.setupValues.speed = 7;
        full.aux1 = 900;
        full.aux2 = 950;
        full.imuValues.yaw = 1.25;
        full.posTime = 800;
        full.lat = 57.5;
        // Passed as a QByteArray, the argument of loadRtLogFile() is the log's content; passed as
        // a QString it is a path or URL.
        const QByteArray header = RtLogFormat::headerLine();

        // Semicolons, then commas: the same samples.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(header + rowOf(full)));
        QCOMPARE(mRuxo->rtLog()->samples(), QList<LOG_DATA>{full});
        QByteArray commas = header + rowOf(full);
        commas.replace(';', ',');
        // Line ends become CR LF as well, so one load covers both variations.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(commas.replace("\n", "\r\n")));
        QCOMPARE(mRuxo->rtLog()->samples(), QList<LOG_DATA>{full});

        // A byte-order mark before the header, as an editor may save it.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile("\xEF\xBB\xBF" + header + rowOf(full)));
        QCOMPARE(mRuxo->rtLog()->samples(), QList<LOG_DATA>{full});

        // Short rows keep defaults past the motor columns; bad fault codes read 0.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(header + shortRow(5, 12.5, 35) + shortRow(6, 1, -1) +
                                              shortRow(7, 1, 34) + "too;short;\n"));
        const QList<LOG_DATA> shorts = mRuxo->rtLog()->samples();
        // Three rows are kept. The fourth line has too few cells and is passed over without
        // failing the load.
        QCOMPARE(shorts.size(), 3);
        QCOMPARE(shorts[0].values.v_in, 12.5);
        // 35 and -1 lie outside the known codes and read as no fault, while 34 further down is
        // still taken as it is.
        QCOMPARE(shorts[0].values.fault_code, FAULT_CODE_NONE);
        QCOMPARE(shorts[1].values.fault_code, FAULT_CODE_NONE);
        QCOMPARE(int(shorts[2].values.fault_code), 34);
        // Columns that the row lacks keep the defaults of LOG_DATA, -1 for the times and 1.0 for
        // q0, instead of being read as 0.
        QCOMPARE(shorts[0].aux1, -1);
        QCOMPARE(shorts[0].posTime, -1);
        QCOMPARE(shorts[0].imuValues.q0, 1.0);

        // Without a header the first row is taken for one; junk cells read 0.
        QByteArray junk = rowOf(full);
        // Two cells that need care: "nan" is text that Qt would accept as a number, and
        // 99999999999 does not fit into 32 bits. Both have to read as 0.
        junk.replace("50.25", "nan").replace("1000;", "99999999999;");
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(rowOf(full) + junk));
        // Two rows went in and one came out, as the first was taken for the header.
        QCOMPARE(mRuxo->rtLog()->samples().size(), 1);
        QCOMPARE(mRuxo->rtLog()->samples()[0].values.v_in, 0.0);
        QCOMPARE(mRuxo->rtLog()->samples()[0].valTime, 0);

        // Empty content is a valid log without rows: the load succeeds, and the samples of the
        // load before are gone.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(QByteArray()));
        QCOMPARE(mStatuses.last(), QStringLiteral("Loaded 0 log entries"));
        QVERIFY(mRuxo->rtLog()->samples().isEmpty());
    }

    void samplesByFractionAndByElapsedTime()
    {
        // With no samples at all, both lookups give a default sample.
        QCOMPARE(mRuxo->rtLog()->sampleAtFraction(0.5), LOG_DATA());
        QCOMPARE(mRuxo->rtLog()->sampleAtElapsed(0), LOG_DATA());

        // Across midnight UTC: 23:59:59.000, then 00:00:01.000.
        QByteArray data = RtLogFormat::headerLine();
        // Counted from the first row, these are 0, 500, 2000 and 2500 ms: the drop from 86399500
        // to 1000 is a new day, not a step back.
        for (int ms : {86399000, 86399500, 1000, 1500}) {
            LOG_DATA s;
            s.valTime = ms;
            data += rowOf(s);
        }
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(data));
        QCOMPARE(mRuxo->rtLog()->sampleAtFraction(1.0).valTime, 1500);
        QCOMPARE(mRuxo->rtLog()->sampleAtFraction(0.0).valTime, 86399000);
        QCOMPARE(mRuxo->rtLog()->sampleAtFraction(0.5).valTime, 86399500); // index 1.5 truncated
        // Fractions outside 0 to 1 give a default sample and are not pulled to the nearest end.
        QCOMPARE(mRuxo->rtLog()->sampleAtFraction(1.5), LOG_DATA());
        QCOMPARE(mRuxo->rtLog()->sampleAtFraction(-0.5), LOG_DATA());
        // The answer is the first sample at or after the time asked for: 2000 is met exactly,
        // while 2001 moves on to the one at 2500.
        QCOMPARE(mRuxo->rtLog()->sampleAtElapsed(2000).valTime, 1000);
        QCOMPARE(mRuxo->rtLog()->sampleAtElapsed(2001).valTime, 1500);
        // Past the last sample the lookup falls back to the first one.
        QCOMPARE(mRuxo->rtLog()->sampleAtElapsed(9000).valTime, 86399000);
    }

    void aFullDiskIsReportedAndNothingClaimedWritten()
    {
        const int full = fullDisk();
        // Not every system has this device, and the test says nothing without it.
        if (full < 0)
            QSKIP("no /dev/full here");

        // The header cannot be written: the open fails and the log stays closed.
        QVERIFY(!mRuxo->rtLog()->openOnDescriptor(full, QStringLiteral("full.csv")));
        QVERIFY(!mRuxo->rtLog()->isOpen());
        // One failure and no note about positions, so the open gave up at the header before it
        // came to them.
        QCOMPARE(mFailures.size(), 1);
        QVERIFY2(mFailures.last().startsWith(QStringLiteral("Log to file|Could not write to the log file")),
                 qPrintable(mFailures.last()));
        // The log is closed after the failed open, so this reply must leave no sample behind.
        emitValues(MC_VALUES());
        QVERIFY(mRuxo->rtLog()->samples().isEmpty());

        // The disk fills while logging: the failed row is not kept as a
        // sample, the log closes and says so once.
        QFile target(mHome.filePath(QStringLiteral("filling.csv")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        const int fd = ::dup(target.handle());
        target.close();
        QVERIFY(mRuxo->rtLog()->openOnDescriptor(fd, QStringLiteral("filling.csv")));
        mFailures.clear(); // the open's own note that no positions come
        emitValues(MC_VALUES());
        QCOMPARE(mRuxo->rtLog()->samples().size(), 1);
        const int stillFull = fullDisk();
        // Puts the full device behind the number that the log already holds: its next write fails
        // as if the disk had filled up under an open log.
        QVERIFY(::dup2(stillFull, fd) == fd);
        ::close(stillFull);
        // The first reply meets the error and closes the log; the second finds it closed, which is
        // why a single failure is expected below.
        emitValues(MC_VALUES());
        emitValues(MC_VALUES());
        QVERIFY(!mRuxo->rtLog()->isOpen());
        QCOMPARE(mRuxo->rtLog()->samples().size(), 1);
        QCOMPARE(mFailures.size(), 1);
        QVERIFY2(mFailures.last().startsWith(QStringLiteral("Log to file|Could not write to the log file")),
                 qPrintable(mFailures.last()));
        // The header and the good row were in the file before the disk filled, so they are still
        // there.
        QCOMPARE(readLines(mHome.filePath(QStringLiteral("filling.csv"))).size(), 2);
    }

    void garbageIsNotLoaded_data()
    {
        QTest::addColumn<QByteArray>("data");
        QByteArray binary(4096, Qt::Uninitialized);
        // A fixed formula fills every byte, so a failure can be repeated with the same data.
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 131 + 7) % 251);
        QTest::newRow("binary") << binary;
        QTest::newRow("text") << QByteArray("Dear diary,\ntoday I rode 20 km.\n");
        QTest::newRow("short rows only") << QByteArray("a;b;c\n1;2;3\n");
        // 31 columns are more than the 22 of a short row, so the width passes and the names have
        // to give it away.
        QByteArray otherCsv = "time";
        for (int i = 0; i < 30; ++i)
            otherCsv += ";sensor_" + QByteArray::number(i);
        otherCsv += "\n" + QByteArray("1") + QByteArray(";2").repeated(30) + "\n";
        QTest::newRow("another program's table") << otherCsv;
        // One very long line of empty cells, without a single name to go by.
        QTest::newRow("semicolons") << QByteArray(";").repeated(100000);
    }

    void garbageIsNotLoaded()
    {
        QFETCH(QByteArray, data);
        LOG_DATA s;
        s.valTime = 42;
        // A good log is loaded first, so the refused loads have something to lose.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(RtLogFormat::headerLine() + rowOf(s)));
        mStatuses.clear();

        QVERIFY(!mRuxo->rtLog()->loadRtLogFile(data));
        // One failure for each refused load, and no message that would pass garbage off as an
        // empty log.
        QCOMPARE(mFailures.size(), 1);
        QVERIFY(!mStatuses.contains(QStringLiteral("Loaded 0 log entries")));
        QCOMPARE(mRuxo->rtLog()->samples(), QList<LOG_DATA>{s}); // nothing lost

        // The same through a file, whose name the status gives.
        const QString path = mHome.filePath(QStringLiteral("garbage.csv"));
        QFile file(path);
        // Every row of the data table writes to this same path, so the remains of a longer one
        // have to go.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        file.close();
        QVERIFY(!mRuxo->rtLog()->loadRtLogFile(path));
        QCOMPARE(mFailures.size(), 2);
        QVERIFY2(mFailures.last().startsWith(QStringLiteral("Read Log File|garbage.csv is not")),
                 qPrintable(mFailures.last()));
        QCOMPARE(mRuxo->rtLog()->samples(), QList<LOG_DATA>{s});
    }

    void aHeaderOfOursWithoutRowsIsAnEmptyLog()
    {
        // The known header is what makes this an empty log and not a foreign file: the load
        // succeeds with no rows.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(RtLogFormat::headerLine()));
        QCOMPARE(mStatuses.last(), QStringLiteral("Loaded 0 log entries"));
        QVERIFY(mFailures.isEmpty());

        // An older writer's shorter header, comma separated.
        QByteArray older =
            RtLogFormat::headerLine().left(RtLogFormat::headerLine().indexOf("d_axis_voltage"));
        // The header stops short of "d_axis_voltage" here, so recognising a log must not depend on
        // the later columns.
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(older.replace(';', ',') + "\n"));
        QCOMPARE(mStatuses.last(), QStringLiteral("Loaded 0 log entries"));
    }

    void aRowLimitOfZeroKeepsNoRows_data()
    {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<int>("kept");
        // Zero and below mean that no row is kept; neither stands for "no limit".
        QTest::newRow("none") << qsizetype(0) << 0;
        QTest::newRow("negative") << qsizetype(-1) << 0;
        QTest::newRow("one") << qsizetype(1) << 1;
    }

    void aRowLimitOfZeroKeepsNoRows()
    {
        QFETCH(qsizetype, limit);
        QFETCH(int, kept);
        LOG_DATA s;
        QByteArray data = RtLogFormat::headerLine();
        for (int ms : {1, 2, 3}) {
            s.valTime = ms;
            data += rowOf(s);
        }
        // Of three rows and a limit of 1 the newest remains, so the limit drops rows from the
        // front.
        const QList<LOG_DATA> rows = RtLogFormat::parse(data, limit);
        QCOMPARE(rows.size(), kept);
        if (kept)
            QCOMPARE(rows.last().valTime, 3);
    }

    void damagedTimesDoNotWrapTheElapsedTime()
    {
        // Times far outside a day, as a damaged file may carry them: the
        // difference is taken without overflowing 32 bits.
        QByteArray data = RtLogFormat::headerLine();
        // The two times are 4000000000 ms apart, more than a 32-bit int holds.
        for (int ms : {-2000000000, 2000000000}) {
            LOG_DATA s;
            s.valTime = ms;
            data += rowOf(s);
        }
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(data));
        // Wrapped to 32 bits the difference would be negative and the second sample would not be
        // found; taken in full it lies after both times asked for.
        QCOMPARE(mRuxo->rtLog()->sampleAtElapsed(1000000000).valTime, 2000000000);
        QCOMPARE(mRuxo->rtLog()->sampleAtElapsed(std::numeric_limits<int>::max()).valTime, 2000000000);
    }

    void theSampleListKeepsTheNewestOfALongRide()
    {
        QByteArray data = RtLogFormat::headerLine();
        // Room for all rows at once, so that the array does not have to grow again and again in
        // the loop.
        data.reserve(400 * (RtLog::maxSamples + 10));
        // Five rows too many, in the short form of 22 columns. Rows 0 to 4 have to go, which
        // leaves 5 as the first and maxSamples + 4 as the last.
        for (int i = 0; i < RtLog::maxSamples + 5; ++i)
            data += QByteArray::number(i) + QByteArray(";0").repeated(21) + ";\n";
        QVERIFY(mRuxo->rtLog()->loadRtLogFile(data));
        const QList<LOG_DATA> samples = mRuxo->rtLog()->samples();
        QCOMPARE(samples.size(), RtLog::maxSamples);
        QCOMPARE(samples.first().valTime, 5);
        QCOMPARE(samples.last().valTime, RtLog::maxSamples + 4);
    }
};

QTEST_GUILESS_MAIN(TestRtLog)
#include "tst_rtlog.moc"
