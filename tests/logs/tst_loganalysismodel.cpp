// recent and local logs, saving, and the live data against the fake board.
#include "fakeboard.h"
#include "fakeboardfiles.h"
#include "filesizelimit.h"
#include "rtloggenerator.h"
#include "testhome.h"

#include "commands/commands.h"
#include "logs/loganalysismodel.h"
#include "logs/logopen.h"
#include "logs/rtlog.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <random>

namespace {

// Entries are split by semicolons and their parts by colons. Only t_day ends in 1. The tests
// address columns by position, so the order matters: t_day is 0, duty 1, erpm 2, kmh_ruxo 3 and
// foo 4. Adding or moving an entry changes both row builders below and the indexes the tests
// expect.
const QByteArray columnHeader =
    "t_day:Time:s:0:0:1;duty:Duty:%:1:0:0;erpm:ERPM::0:0:0;kmh_ruxo:Speed RUXO:km/h:2:0:0;foo:Foo:u:2:0:0\n";

// Ten rows one second apart from 10:00; the speed column is all zero.
QByteArray tenRows()
{
    QByteArray csv = columnHeader;
    // Row 9, for example, is "36009;4.5;1090;0;0". Several tests rely on these numbers, such as
    // 1090 for erpm in the last row and a time span of nine seconds.
    for (int i = 0; i < 10; ++i)
        csv += QByteArray::number(36000 + i) + ";" + QByteArray::number(i * 0.5) + ";" +
               QByteArray::number(1000 + i * 10) + ";0;" + QByteArray::number(i % 3) + "\n";
    return csv;
}

// `rows` rows of the same columns, a tenth of a second apart.
QByteArray generatedColumnCsv(int rows)
{
    QByteArray csv = columnHeader;
    // The division is by 10.0, because an integer division would give ten rows in a row the same
    // time. Row 5 is at 36000.5.
    for (int i = 0; i < rows; ++i)
        csv += QByteArray::number(36000 + i / 10.0, 'f', 1) + ";" + QByteArray::number(i % 100) + ";" +
               QByteArray::number(1000 + i) + ";0;" + QByteArray::number(i % 7) + "\n";
    return csv;
}

// Returns its input even when the file could not be opened, so that a caller can write a log and
// keep its bytes in one statement. A failed write only shows up when the file is read later.
QByteArray writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return bytes;
}

// An absent map key gives an invalid variant and so an empty list, and an entry that is no number
// becomes 0. A comparison with the expected list then fails instead of crashing.
QList<int> intList(const QVariant &v)
{
    QList<int> out;
    for (const QVariant &x : v.toList())
        out << x.toInt();
    return out;
}

// A column log of `rows` rows at irregular times, for the envelope.
QByteArray envelopeLog(int rows, unsigned seed)
{
    // The fixed seed repeats the same rows on each run. The steps average 0.105 s, so 2000 rows
    // span about 210 s and 10000 rows about 1050 s.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(0.01, 0.2);
    std::normal_distribution<double> value(0, 40);
    QByteArray csv = "t_day:Time:s:3:0:1;v:Value:u:3:0:0\n";
    double t = 1000;
    for (int i = 0; i < rows; ++i) {
        // Three decimals are enough to keep the times rising, as the smallest step is 0.01 s. The
        // rounded text is what both the model and numpy read, so rounding cannot make them differ.
        csv += QByteArray::number(t, 'f', 3) + ";" + QByteArray::number(value(rng), 'f', 3) + "\n";
        t += step(rng);
    }
    return csv;
}

// The envelope computed by numpy from the same rows (times from the first).
QJsonObject numpyEnvelope(const QString &csvPath, double t0, double t1, int columns)
{
    // A row at exactly t1 would land in column `cols`, so the clip puts it in the last one.
    // Consecutive rows of one column form a group, and a column without rows yields none. With the
    // window 37.25 to 61.5 and 400 columns, a row at 40 s gives 2.75 / 24.25 * 400 = 45.4, which
    // is column 45.
    const QString script = QStringLiteral(R"(
import json, sys
import numpy as np
path, t0, t1, cols = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
data = np.loadtxt(path, delimiter=';', skiprows=1)
t = data[:, 0] - data[0, 0]
v = data[:, 1]
sel = (t >= t0) & (t <= t1)
t, v = t[sel], v[sel]
px = np.clip(np.floor((t - t0) / (t1 - t0) * cols), 0, cols - 1).astype(int)
cuts = np.flatnonzero(np.diff(px)) + 1
groups = np.split(np.arange(len(px)), cuts) if len(px) else []
print(json.dumps({"n": len(groups), "px": [int(px[g[0]]) for g in groups],
                  "lo": [float(v[g].min()) for g in groups], "hi": [float(v[g].max()) for g in groups],
                  "min": float(v.min()) if len(v) else None, "max": float(v.max()) if len(v) else None}))
)");
    QProcess python;
    // Seventeen significant digits carry a double through text unchanged, so the script works with
    // the same window limits as the model.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, csvPath, QString::number(t0, 'g', 17),
                  QString::number(t1, 'g', 17), QString::number(columns)});
    python.waitForFinished(30000);
    // If python or numpy is not there, or the script fails, the output holds no JSON and the
    // result is an empty object. The caller has to check for that before comparing.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The appends follow the order of the message, so they cannot be rearranged. With `appendTime`
// set, the model puts a t_day column in front of the configured fields, which shifts their indexes
// by one.
QByteArray logStartPayload(int fields, double rateHz, bool appendTime)
{
    VByteArray p;
    p.vbAppendUint8(COMM_LOG_START);
    p.vbAppendInt16(short(fields));
    p.vbAppendDouble32Auto(rateHz);
    p.vbAppendInt8(appendTime ? 1 : 0);
    p.vbAppendInt8(0);
    p.vbAppendInt8(0);
    return p;
}

// The parts come in the same order as in an entry of the text header: key, name, unit and three
// small numbers. Index 0 with key "f0" describes the same kind of column as "f0:F0:u:2:0:0".
QByteArray logFieldPayload(int index, const QString &key)
{
    VByteArray p;
    p.vbAppendUint8(COMM_LOG_CONFIG_FIELD);
    p.vbAppendInt16(short(index));
    p.vbAppendString(key);
    p.vbAppendString(key.toUpper());
    p.vbAppendString(QStringLiteral("u"));
    p.vbAppendInt8(2);
    p.vbAppendInt8(0);
    p.vbAppendInt8(0);
    return p;
}

QByteArray gnssPayload(double lat, double lon, int msToday)
{
    VByteArray p;
    p.vbAppendUint8(COMM_GET_GNSS);
    // The six low bits are set, and six values follow: two positions, three floats and the time. A
    // value added or dropped here needs its bit changed as well.
    p.vbAppendUint32(0x3F);
    // With the scale of 1e16 a longitude of 180 becomes 1.8e18, which still fits in a signed 64
    // bit integer with its limit of about 9.2e18.
    p.vbAppendDouble64(lat, 1e16);
    p.vbAppendDouble64(lon, 1e16);
    p.vbAppendDouble32Auto(20);
    p.vbAppendDouble32Auto(3);
    p.vbAppendDouble32Auto(0.8);
    p.vbAppendUint32(quint32(msToday));
    return p;
}

} // namespace

class TestLogAnalysisModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Shared by the tests and removed with its contents when the test object is destroyed.
    QTemporaryDir mDir;

    QString path(const QString &name) const { return mDir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_loganalysismodel"));
        RtLog::install();
        QVERIFY(mDir.isValid());
    }

    // Qt Test calls this before each test and before each data row. Tests that count recent logs
    // or expect the default panels depend on starting without stored settings.
    void init() { QSettings().clear(); }

    void columnLogOpensWithPanels()
    {
        LogAnalysisModel model;
        QSignalSpy changed(&model, &LogAnalysisModel::logChanged);
        QVERIFY(model.openData(QStringLiteral("a.csv"), tenRows()));
        // One successful open must announce itself exactly once, since views rebuild on this
        // signal.
        QCOMPARE(changed.count(), 1);
        QVERIFY(model.loaded());
        QCOMPARE(model.name(), QStringLiteral("a.csv"));
        QCOMPARE(model.sampleCount(), 10);
        // Times count from the first row, so 36000 to 36009 in the file becomes 0 to 9 here.
        QCOMPARE(model.timeMin(), 0.0);
        QCOMPARE(model.timeMax(), 9.0);

        const QVariantList panels = model.panels();
        QCOMPARE(panels.size(), 2);
        QCOMPARE(panels[0].toMap()[QStringLiteral("title")].toString(), QStringLiteral("Motor"));
        // The panel lists erpm before duty although the file has them the other way round, so the
        // order within a panel is the model's own. Column 3, all zero, appears in neither panel,
        // and foo gets a panel named after itself.
        QCOMPARE(intList(panels[0].toMap()[QStringLiteral("fields")]), (QList<int>{2, 1}));
        QCOMPARE(panels[1].toMap()[QStringLiteral("title")].toString(), QStringLiteral("Foo"));
        QCOMPARE(intList(panels[1].toMap()[QStringLiteral("fields")]), QList<int>{4});

        // The zero speed column is charted once the user asks for it, in its
        // own table entry, and the choice outlives the model.
        model.setSeriesShown(QStringLiteral("kmh_ruxo"), true);
        LogAnalysisModel other;
        QVERIFY(other.openData(QStringLiteral("a.csv"), tenRows()));
        // The second model was never told about the choice, yet it shows the speed panel, and in
        // first place, ahead of the motor one.
        QCOMPARE(other.panels()[0].toMap()[QStringLiteral("title")].toString(), QStringLiteral("Speed"));
    }

    // A file name starting with a slash goes through openFile and the others through openData, so
    // the bytes of the missing file row are not used.
    void failedOpensExplainThemselves_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("header only") << QStringLiteral("a.csv") << columnHeader
                                     << QStringLiteral("a.csv has no samples");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/x.csv") << QByteArray()
                                      << QStringLiteral("Could not open /nonexistent/x.csv");
        QTest::newRow("realtime log without rows")
            << QStringLiteral("r.csv") << RtLogFormat::headerLine() << QStringLiteral("r.csv has no samples");
    }

    void failedOpensExplainThemselves()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        LogAnalysisModel model;
        // A good log is loaded first, so the checks after the failed open show that the old log,
        // its name and its time range are gone, and not merely that a new model is empty.
        QVERIFY(model.openData(QStringLiteral("b.csv"), tenRows()));
        const bool opened = file.startsWith(u'/') ? model.openFile(file) : model.openData(file, bytes);
        QVERIFY(!opened);
        QCOMPARE(model.error(), error);
        QVERIFY(!model.loaded());
        QVERIFY(model.name().isEmpty());
        QCOMPARE(model.timeMax(), 0.0);
    }

    // Opened on a worker: the same log as the direct open, with progress
    // up to 1, one logChanged, and the recent list as for openFile.
    void backgroundOpensMatchDirectOnes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("realtime log") << generatedRtLog(6000);
        QTest::newRow("column log") << tenRows();
    }

    void backgroundOpensMatchDirectOnes()
    {
        QFETCH(QByteArray, bytes);
        const QString file = path(QStringLiteral("ride.csv"));
        writeFile(file, bytes);
        LogAnalysisModel direct;
        QVERIFY(direct.openFile(file));
        // The direct open has just put the file on the recent list. Clearing it makes the single
        // entry counted later the work of the background open.
        LogAnalysisModel::clearRecentLogs();

        LogAnalysisModel model;
        QSignalSpy changed(&model, &LogAnalysisModel::logChanged);
        QSignalSpy finished(&model, &LogAnalysisModel::openFinished);
        QSignalSpy progress(&model, &LogAnalysisModel::openProgressChanged);
        QList<double> steps;
        connect(&model, &LogAnalysisModel::openProgressChanged, this,
                [&] { steps.append(model.openProgress()); });
        // The file is given as a URL here and as a plain path in the direct open, and both must
        // lead to the same log and name.
        model.openFileAsync(QUrl::fromLocalFile(file).toString());
        QVERIFY(model.opening());
        QVERIFY(!model.loaded()); // nothing is taken before the worker is done
        // The spy waits for a signal that arrives after the call to wait, so the result has to
        // come through the event loop and not during openFileAsync itself.
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!model.opening());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.name(), QStringLiteral("ride.csv"));
        QCOMPARE(model.data().rows, direct.data().rows);
        QCOMPARE(model.data().trace.size(), direct.data().trace.size());
        QCOMPARE(model.timeMax(), direct.timeMax());
        QCOMPARE(model.panels(), direct.panels());
        QCOMPARE(model.envelope(1, 0, model.timeMax(), 300), direct.envelope(1, 0, direct.timeMax(), 300));
        QVERIFY(!steps.isEmpty());
        // Equal neighbours count as sorted, so progress may repeat a value but must not fall back.
        QVERIFY(std::is_sorted(steps.cbegin(), steps.cend()));
        QCOMPARE(steps.last(), 1.0);
        QCOMPARE(LogAnalysisModel::recentLogs().size(), 1);

        // Bytes read off the controller open the same way, off the list.
        LogAnalysisModel fromBytes;
        QSignalSpy bytesFinished(&fromBytes, &LogAnalysisModel::openFinished);
        fromBytes.openDataAsync(QStringLiteral("Device: ride.csv"), bytes);
        QVERIFY(bytesFinished.wait(10000));
        QVERIFY(bytesFinished.at(0).at(0).toBool());
        QCOMPARE(fromBytes.data().rows, direct.data().rows);
        // Still one entry: data opened from bytes has no path that could be opened again later, so
        // it is not recorded.
        QCOMPARE(LogAnalysisModel::recentLogs().size(), 1);
    }

    // A cancelled open, or one replaced by another, leaves the model as it
    // was: the log shown, its name, its window and the error.
    void cancelledOpensChangeNothing()
    {
        const QString file = path(QStringLiteral("hour.csv"));
        writeFile(file, generatedRtLog(40000));
        LogAnalysisModel model;
        QVERIFY(model.openData(QStringLiteral("b.csv"), tenRows()));
        model.setViewRange(2, 5);
        QSignalSpy changed(&model, &LogAnalysisModel::logChanged);
        QSignalSpy finished(&model, &LogAnalysisModel::openFinished);
        QSignalSpy opening(&model, &LogAnalysisModel::openingChanged);

        model.openFileAsync(file);
        // No event loop runs between the two calls, so the cancel comes before a result could be
        // taken. The checks below follow at once, which means cancelOpen must emit its signals
        // before it returns.
        model.cancelOpen();
        QVERIFY(!model.opening());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // One change for the start and one for the cancel.
        QCOMPARE(opening.count(), 2);

        // Replaced: the first finishes as not done, the second is shown.
        model.openFileAsync(file);
        model.openDataAsync(QStringLiteral("c.csv"), tenRows());
        // The first finish is from the cancel above and the second from the file just replaced,
        // which is reported at once. The one for c.csv comes as the third, at index 2.
        QCOMPARE(finished.count(), 2);
        QVERIFY(model.opening());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 3);
        QVERIFY(finished.at(2).at(0).toBool());
        QCOMPARE(model.name(), QStringLiteral("c.csv"));
        // The spy was created after b.csv was opened, so only c.csv counts. Neither the cancelled
        // read nor the replaced one may emit logChanged.
        QCOMPARE(changed.count(), 1);

        // Nothing of the cancelled reads arrives later.
        QVERIFY(model.openData(QStringLiteral("b.csv"), tenRows()));
        model.setViewRange(2, 5);
        model.openFileAsync(file);
        model.cancelOpen();
        // Waits until the worker threads are idle, then lets the event loop deliver what they may
        // have queued. Without both steps a late result could arrive after the checks and go
        // unnoticed.
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(model.name(), QStringLiteral("b.csv"));
        QCOMPARE(model.sampleCount(), 10);
        QCOMPARE(model.viewFirstRow(), 2);
        QCOMPARE(model.viewLastRow(), 5);
        QVERIFY(model.error().isEmpty());

        // The reader stops where it is told to.
        const ParsedLog stopped = LogOpen::readFile(file, {}, [](double done) { return done < 0.3; });
        // The callback gets the share done and returns whether to go on, so this read ends at the
        // first report of 0.3 or more. An empty callback would not stop it.
        QVERIFY(stopped.cancelled);
        const ParsedLog csvStopped = LogOpen::readBytes(QStringLiteral("c.csv"), generatedColumnCsv(20000),
                                                        {}, [](double done) { return done < 0.5; });
        QVERIFY(csvStopped.cancelled);
    }

    // A file that cannot be read or holds no log: the error the direct open
    // gives, and the model emptied as a failed open leaves it.
    void damagedFilesFailClearly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QByteArray noise(200000, Qt::Uninitialized);
        // The generator gives the same sequence for seed 3 on each platform, so the noise row does
        // not change from run to run.
        std::mt19937 rng(3);
        for (char &c : noise)
            c = char(rng());
        QTest::newRow("noise") << QStringLiteral("noise.bin") << noise
                               << QStringLiteral("noise.bin has no samples");
        // The three rows have two, one and four parts where the header names five columns, so none
        // of them counts as a sample.
        QTest::newRow("column header, broken rows")
            << QStringLiteral("broken.csv") << QByteArray(columnHeader + "1;2\nx\n;;;\n")
            << QStringLiteral("broken.csv has no samples");
        // A folder exists at the path but cannot be read as a file. The %1 is filled with the full
        // path in the test, while the other two messages have no placeholder and stay as they are.
        QTest::newRow("folder") << QStringLiteral("folder") << QByteArray()
                                << QStringLiteral("Could not open %1");
    }

    void damagedFilesFailClearly()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString where = path(file);
        if (file == QStringLiteral("folder"))
            QVERIFY(QDir().mkpath(where));
        else
            writeFile(where, bytes);
        LogAnalysisModel model;
        QVERIFY(model.openData(QStringLiteral("b.csv"), tenRows()));
        QSignalSpy finished(&model, &LogAnalysisModel::openFinished);
        model.openFileAsync(where);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(model.error(), error.arg(where));
        QVERIFY(!model.loaded());

        // The same file through the direct open must give the same text, so the two ways of
        // opening cannot drift apart in their messages.
        LogAnalysisModel direct;
        QVERIFY(!direct.openFile(where));
        QCOMPARE(direct.error(), model.error());
    }

    void fileUrlsOpenByTheirPath()
    {
        const QString file = path(QStringLiteral("a#b.csv"));
        writeFile(file, tenRows());
        LogAnalysisModel model;
        // An unescaped # would start the fragment of a URL and cut the name to "a". Fully encoded
        // it is %23, which the model has to turn back.
        const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        QVERIFY(url.contains(QStringLiteral("a%23b.csv")));
        QVERIFY(model.openFile(url));
        QCOMPARE(model.name(), QStringLiteral("a#b.csv"));
        QVERIFY(model.openFile(file));
        const QVariantList recent = LogAnalysisModel::recentLogs();
        // Opening by URL and then by path leaves one entry, so both forms must be reduced to the
        // same plain path before they are recorded.
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0].toMap()[QStringLiteral("path")].toString(), file);
    }

    void viewRangeSelectsRows()
    {
        LogAnalysisModel model;
        QVERIFY(model.openData(QStringLiteral("a.csv"), tenRows()));
        QVERIFY(!model.zoomed());
        // With rows at whole seconds the window from 2.5 to 5.5 holds rows 3, 4 and 5. Both row
        // indexes are inclusive.
        model.setViewRange(2.5, 5.5);
        QCOMPARE(model.viewFirstRow(), 3);
        QCOMPARE(model.viewLastRow(), 5);
        QCOMPARE(model.data().shownRows.size(), 3);
        QCOMPARE(model.statRows()[0].toMap()[QStringLiteral("value")].toString(), QStringLiteral("3"));
        // A window given backwards is not refused: it shrinks to the last row, so there is still a
        // row to show.
        model.setViewRange(9, 0);
        QCOMPARE(model.viewFirstRow(), 9);
        QCOMPARE(model.viewLastRow(), 9);
        QVERIFY(model.zoomed());
        // The cursor is held to the window.
        QCOMPARE(model.valuesAt(0)[2].toMap()[QStringLiteral("value")].toString(), QStringLiteral("1090 "));
    }

    void timesThatStepBackFallBackToAScan()
    {
        // "t_day" goes back within the day: rows 0..4 then 2..6 seconds.
        QByteArray csv = "t_day:Time:s:0:0:1;v:V:u:0:0:0\n";
        // Counted from the first row the times are 0, 1, 2, 3, 4, 2, 3, 4, 5, 6. A binary search
        // needs rising times and would go wrong on these.
        for (int t : {100, 101, 102, 103, 104, 102, 103, 104, 105, 106})
            csv += QByteArray::number(t) + ";" + QByteArray::number(t) + "\n";
        LogAnalysisModel model;
        QVERIFY(model.openData(QStringLiteral("back.csv"), csv));
        model.setViewRange(3.5, 5.5);
        // The times inside 3.5 to 5.5 belong to rows 4, 7 and 8, so the range runs from 4 to 8.
        // Rows 5 and 6 lie between them although their times, 2 and 3, are outside the window.
        QCOMPARE(model.viewFirstRow(), 4);
        QCOMPARE(model.viewLastRow(), 8);
        const QVariantMap env = model.envelope(1, 0, 4, 4);
        // Each column is one second wide and time 4 falls into the last one. Rows 0 to 4 give 0,
        // 1, 2, 3, 3 and rows 5 to 7 give 2, 3, 3, while 5 and 6 seconds are out of range. Joining
        // equal neighbours leaves six groups, so with such times there can be more groups than
        // columns.
        QCOMPARE(intList(env[QStringLiteral("px")]), (QList<int>{0, 1, 2, 3, 2, 3}));
    }

    void envelopeMatchesNumpy_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("t0");
        QTest::addColumn<double>("t1");
        QTest::newRow("1 column") << 1 << 0.0 << 210.0;
        QTest::newRow("7 columns") << 7 << 0.0 << 210.0;
        QTest::newRow("400 columns") << 400 << 0.0 << 210.0;
        QTest::newRow("1000 columns") << 1000 << 0.0 << 210.0;
        // The window of 24.25 s holds roughly 230 rows for 400 columns, so many columns stay empty
        // and must be left out. In the 1000 column row each column is 0.21 s wide, more than the
        // longest step.
        QTest::newRow("zoomed window") << 400 << 37.25 << 61.5;
    }

    void envelopeMatchesNumpy()
    {
        QFETCH(int, columns);
        QFETCH(double, t0);
        QFETCH(double, t1);
        const QString file = path(QStringLiteral("envelope.csv"));
        // numpy reads the file and the model gets the same bytes, so both start from identical
        // text.
        const QByteArray csv = writeFile(file, envelopeLog(2000, 11));
        LogAnalysisModel model;
        QVERIFY(model.openData(QStringLiteral("envelope.csv"), csv));
        model.setViewRange(t0, t1);

        const QVariantMap ours = model.envelope(1, t0, t1, columns);
        const QJsonObject reference = numpyEnvelope(file, t0, t1, columns);
        // Without this check a machine lacking numpy would report a confusing mismatch in the
        // counts below.
        QVERIFY2(!reference.isEmpty(), "numpy gave no answer");
        QCOMPARE(ours[QStringLiteral("n")].toLongLong(), qint64(reference[QStringLiteral("n")].toInt()));
        QVERIFY(ours[QStringLiteral("n")].toLongLong() <= columns);
        QList<int> px;
        for (const QJsonValue &v : reference[QStringLiteral("px")].toArray())
            px << v.toInt();
        QCOMPARE(intList(ours[QStringLiteral("px")]), px);
        for (const char *key : {"lo", "hi"}) {
            const QVariantList mine = ours[QLatin1String(key)].toList();
            const QJsonArray theirs = reference[QLatin1String(key)].toArray();
            for (qsizetype i = 0; i < mine.size(); ++i)
                QVERIFY2(std::abs(mine[i].toDouble() - theirs[i].toDouble()) < 1e-9, key);
        }
        QCOMPARE(ours[QStringLiteral("min")].toDouble(), reference[QStringLiteral("min")].toDouble());
        QCOMPARE(ours[QStringLiteral("max")].toDouble(), reference[QStringLiteral("max")].toDouble());
    }

    void envelopeStaysWithinItsColumns()
    {
        LogAnalysisModel model;
        QVERIFY(model.openData(QStringLiteral("big.csv"), envelopeLog(10000, 3)));
        const QVariantMap env = model.envelope(1, model.timeMin(), model.timeMax(), 100);
        QVERIFY(env[QStringLiteral("n")].toLongLong() <= 100);
        // About 100 rows fall into each column, so nearly all 100 must be filled. The lower limit
        // catches an envelope that merges columns.
        QVERIFY(env[QStringLiteral("n")].toLongLong() > 90);
        // The log has only the fields 0 and 1. An unknown field gives an empty envelope whose
        // minimum is infinite, so a caller has to look at n before using min for an axis.
        const QVariantMap none = model.envelope(5, 0, 1, 100);
        QCOMPARE(none[QStringLiteral("n")].toLongLong(), 0);
        QVERIFY(std::isinf(none[QStringLiteral("min")].toDouble()));
    }

    void rideStatsFindPeaksAndSprints()
    {
        QByteArray csv = "t_day:Time:s:0:0:1;kmh_ruxo:Speed:km/h:1:0:0;setup_curr_battery:I:A:1:0:0\n";
        csv += "100;0;5\n101;20;12\n102;30;7\n";
        LogAnalysisModel model;
        QVERIFY(model.openData(QStringLiteral("ride.csv"), csv));
        const QVariantMap stats = model.rideStats();
        const QVariantList peaks = stats[QStringLiteral("peaks")].toList();
        QCOMPARE(peaks[0].toMap()[QStringLiteral("what")].toString(), QStringLiteral("Top speed"));
        QCOMPARE(peaks[0].toMap()[QStringLiteral("value")].toDouble(), 30.0);
        QCOMPARE(peaks[0].toMap()[QStringLiteral("unit")].toString(), QStringLiteral("km/h"));
        for (const QVariant &p : peaks) // the battery current never went below zero
            QVERIFY(p.toMap()[QStringLiteral("what")].toString() != QStringLiteral("Most braking current"));
        const QVariantList sprints = stats[QStringLiteral("sprints")].toList();
        QCOMPARE(sprints[0].toMap()[QStringLiteral("what")].toString(), QStringLiteral("0-25 km/h"));
        // The speed is 20 at one second and 30 at two, so 25 is reached by interpolation at 1 +
        // (25 - 20) / (30 - 20) = 1.5 s. Taking the first row at or above 25 would give 2.
        QCOMPARE(sprints[0].toMap()[QStringLiteral("seconds")].toDouble(), 1.5);
    }

    void recentLogsKeepFifteenNewestFirst()
    {
        for (int i = 0; i < 17; ++i) {
            const QString file = path(QStringLiteral("r%1.csv").arg(i));
            writeFile(file, tenRows());
            LogAnalysisModel::recordRecent(file);
        }
        // After the loop the list holds r16 down to r2, as r0 and r1 have been pushed out.
        // Recording r5 again moves it to the front instead of adding it twice, so r16 is second
        // and r2 stays last.
        LogAnalysisModel::recordRecent(path(QStringLiteral("r5.csv")));
        const QVariantList recent = LogAnalysisModel::recentLogs();
        QCOMPARE(recent.size(), 15);
        QCOMPARE(recent[0].toMap()[QStringLiteral("name")].toString(), QStringLiteral("r5.csv"));
        QCOMPARE(recent[1].toMap()[QStringLiteral("name")].toString(), QStringLiteral("r16.csv"));
        QCOMPARE(recent[14].toMap()[QStringLiteral("name")].toString(), QStringLiteral("r2.csv"));
    }

    void localLogsAndDeleting()
    {
        QTemporaryDir logs;
        // The setting is stored as a URL, and localLogDir has to return it as a plain path.
        QSettings().setValue(QStringLiteral("path_rt_log"), QUrl::fromLocalFile(logs.path()).toString());
        QCOMPARE(LogAnalysisModel::localLogDir(), logs.path());
        const QDateTime now = QDateTime::currentDateTime();
        int age = 3;
        for (const char *name : {"old.csv", "new.CSV", "notes.txt"}) {
            QFile f(logs.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            // Gives the files ages of three, two and one hours. Files written within the same
            // moment could otherwise not be put in a reliable order.
            f.setFileTime(now.addSecs(-3600 * age--), QFileDevice::FileModificationTime);
        }
        QDir(logs.path()).mkdir(QStringLiteral("sub"));
        writeFile(logs.filePath(QStringLiteral("sub/deep.csv")), "x");
        const QVariantList local = LogAnalysisModel::localLogs();
        // The suffix is matched without regard to case, so new.CSV counts. The text file and the
        // log in the subfolder do not.
        QCOMPARE(local.size(), 2);
        QCOMPARE(local[0].toMap()[QStringLiteral("name")].toString(), QStringLiteral("new.CSV"));

        LogAnalysisModel model;
        // Deleting is limited to what the list can show: a log one folder further down is refused,
        // and so is a file in the right folder that is no log.
        QVERIFY(!model.deleteLocalLog(logs.filePath(QStringLiteral("sub/deep.csv"))));
        QCOMPARE(model.error(), QStringLiteral("Not a log in %1").arg(LogAnalysisModel::localLogDir()));
        QVERIFY(!model.deleteLocalLog(logs.filePath(QStringLiteral("notes.txt"))));
        // The same folder written another way is the same folder.
        QVERIFY(model.deleteLocalLog(logs.path() + QStringLiteral("/sub/../old.csv")));
        QVERIFY(!QFile::exists(logs.filePath(QStringLiteral("old.csv"))));
    }

    void savingCsvAndPictures()
    {
        LogAnalysisModel model;
        QVERIFY(!model.saveCsv(path(QStringLiteral("none"))));
        QCOMPARE(model.error(), QStringLiteral("No log to save"));
        QVERIFY(model.openData(QStringLiteral("a.csv"), tenRows()));
        // A suffix in capitals is recognised and not added again, while the bare name "plain"
        // further down gets .csv appended.
        QVERIFY(model.saveCsv(path(QStringLiteral("x.CSV"))));
        QVERIFY(QFile::exists(path(QStringLiteral("x.CSV"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("x.CSV.csv"))));
        QVERIFY(model.saveCsv(path(QStringLiteral("plain"))));
        QVERIFY(QFile::exists(path(QStringLiteral("plain.csv"))));
        LogAnalysisModel reopened;
        QVERIFY(reopened.openFile(path(QStringLiteral("plain.csv"))));
        QCOMPARE(reopened.sampleCount(), 10);

        QImage image(1500, 900, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(model.saveImage(image, path(QStringLiteral("chart.PDF"))));
        QFile pdf(path(QStringLiteral("chart.PDF")));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray pdfBytes = pdf.readAll();
        QVERIFY(pdfBytes.startsWith("%PDF"));
        const QRegularExpressionMatch box =
            QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                .match(QString::fromLatin1(pdfBytes));
        QVERIFY(box.hasMatch());
        // The page is 720 points wide, ten inches, and its height follows the picture: 900 * 720 /
        // 1500 = 432.
        QCOMPARE(box.captured(1).toDouble(), 720.0);
        QCOMPARE(box.captured(2).toDouble(), 432.0);
        QVERIFY(model.saveImage(image, path(QStringLiteral("out"))));
        // A name without a suffix is saved as PNG, with the pixel size unchanged.
        QCOMPARE(QImage(path(QStringLiteral("out.png"))).size(), QSize(1500, 900));
        QVERIFY(!model.saveImage(QImage(), path(QStringLiteral("null"))));
        QCOMPARE(model.error(), QStringLiteral("No image to save"));

        // A save that cannot happen leaves the old file as it was.
        writeFile(path(QStringLiteral("keep.csv")), "old");
        QVERIFY(!model.saveCsv(path(QStringLiteral("missing-folder/keep.csv"))));
        QVERIFY(model.error().startsWith(QStringLiteral("Could not write")));

        // On a full disk nothing is claimed saved, and the old file stays.
        const FileSizeLimit full(4);
        // The limit stays in force until the function ends, so keep.csv had to be written before
        // it. Only reads and checks may follow the failing saves here.
        QVERIFY(!model.saveCsv(path(QStringLiteral("keep.csv"))));
        QCOMPARE(model.error(), QStringLiteral("Could not write %1").arg(path(QStringLiteral("keep.csv"))));
        QVERIFY(!model.saveImage(image, path(QStringLiteral("keep.png"))));
        QVERIFY(!model.saveImage(image, path(QStringLiteral("keep.pdf"))));
        QVERIFY(model.error().startsWith(QStringLiteral("Could not write")));
        QFile kept(path(QStringLiteral("keep.csv")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        // A failed save must not leave a partial file under the chosen name either.
        QVERIFY(!QFile::exists(path(QStringLiteral("keep.png"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("keep.pdf"))));
    }

    void realtimeFilesLeaveTheRecordingAlone()
    {
        RuxoInterface ruxo;
        QVERIFY(ruxo.rtLog()->openInFolder(mDir.path()));
        // Emitting the signal by hand feeds the recorder as a reply from a controller would, so no
        // connection is needed.
        for (int i = 0; i < 5; ++i)
            Q_EMIT ruxo.commands()->valuesReceived(MC_VALUES(), 0xFFFFFFFF);
        QCOMPARE(ruxo.rtLog()->samples().size(), 5);
        QSignalSpy status(&ruxo, &RuxoInterface::statusMessage);

        LogAnalysisModel model;
        model.setRuxo(&ruxo);
        QVERIFY(model.openData(QStringLiteral("ride.csv"), generatedRtLog(40)));
        QCOMPARE(model.sampleCount(), 40);
        // Opening a ride file while recording must not touch the recorder's samples. The 40 rows
        // belong to the model and the five to the recording.
        QCOMPARE(ruxo.rtLog()->samples().size(), 5);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Loaded 40 log entries"));

        QVERIFY(model.openRecording());
        QCOMPARE(model.sampleCount(), 5);
        QCOMPARE(model.name(), QStringLiteral("Recording now"));
        // Following the recording converts the new samples only, to the
        // same columns a fresh conversion gives.
        MC_VALUES moving;
        // The new samples differ from the first five in rpm, so a column that was zero so far gets
        // values. The followed log must then offer the same panels as one converted from scratch,
        // which is what the comparison with `fresh` checks.
        moving.rpm = 1500;
        for (int i = 0; i < 3; ++i)
            Q_EMIT ruxo.commands()->valuesReceived(moving, 0xFFFFFFFF);
        QVERIFY(model.openRecording());
        QCOMPARE(model.sampleCount(), 8);
        LogAnalysisModel fresh;
        fresh.setRuxo(&ruxo);
        QVERIFY(fresh.openRecording());
        QCOMPARE(model.data().rows, fresh.data().rows);
        QCOMPARE(model.panels(), fresh.panels());
        ruxo.rtLog()->close();

        // A model without an interface (the rides page) opens ride logs too.
        LogAnalysisModel alone;
        QVERIFY(alone.openData(QStringLiteral("ride.csv"), generatedRtLog(40)));
        QVERIFY(alone.hasPosition());
    }

    void transferTextShowsSpeedAndTimeLeft()
    {
        LogAnalysisModel model;
        model.takeFileProgress(0, 10240, 0, 2048);
        // At 2048 bytes a second the 10240 bytes take 5 s, and a KB is 1024 bytes.
        QCOMPARE(model.transferText(), QStringLiteral("2.00 KB/s, 00:00:05"));
        QCOMPARE(model.transferPercent(), 0.0);
        model.takeFileProgress(10, 10240, 0.1, 0);
        // A speed of zero gives a time of zero instead of a division by zero.
        QCOMPARE(model.transferText(), QStringLiteral("0.00 KB/s, 00:00:00"));
        model.resetTransfer();
        // A value of -1 stands for no transfer, which differs from 0 for one that has just begun.
        QCOMPARE(model.transferPercent(), -1.0);
    }

    // Against the fake board: the stream, GNSS fixes and a device copy.
    void liveDataFromTheBoard()
    {
        FakeBoard board;
        QVERIFY(board.listen());
        // Installed before the connection is made, so the board can answer file requests from the
        // start.
        auto files = FakeBoardFiles::install(board.board());
        RuxoInterface ruxo;
        ruxo.parameterSets()->configLoadLatest();
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        // The firmware reply marks the connection as ready. What follows depends on it, so the
        // test stops here if it does not come.
        QVERIFY(QTest::qWaitFor([&] { return ruxo.fwRx(); }, 5000));
        LogAnalysisModel model;
        model.setRuxo(&ruxo);

        // Three fields at 50 Hz with the time in front, for about 500 ms.
        for (int i = 0; i < 3; ++i)
            board.sendPayload(logFieldPayload(i, QStringLiteral("f%1").arg(i)));
        // The fields are described before the start message, which names how many there are. One
        // set of values is sent after it.
        board.sendPayload(logStartPayload(3, 50, true));
        VByteArray samples;
        samples.vbAppendUint8(COMM_LOG_SAMPLES_F32);
        samples.vbAppendInt16(0);
        for (double v : {1.5, 2.5, 3.5})
            samples.vbAppendDouble32Auto(v);
        board.sendPayload(samples);
        QVERIFY(QTest::qWaitFor([&] { return model.streaming(); }, 2000));
        // The timer fires while the next line waits, because that wait runs the event loop.
        QTimer::singleShot(500, &board, [&] { board.sendPayload(QByteArray(1, char(COMM_LOG_STOP))); });
        QVERIFY(QTest::qWaitFor([&] { return !model.streaming(); }, 3000));
        // Only one set of values was sent, yet about 25 rows are expected, 0.5 s at 50 Hz. The
        // model therefore adds rows at the announced rate and repeats the latest values. The
        // margin of five allows for timer delays.
        QVERIFY2(model.streamRows() >= 20 && model.streamRows() <= 30,
                 qPrintable(QString::number(model.streamRows())));
        QVERIFY(model.openStream());
        QCOMPARE(model.fields()[0].toMap()[QStringLiteral("key")].toString(), QStringLiteral("t_day"));
        // Column 0 is the time, so column 2 is the second of the three values sent, 2.5.
        QCOMPARE(model.data().rows.last().value(2), 2.5);

        board.sendPayload(logFieldPayload(3, QStringLiteral("late")));
        // A new field description drops the rows collected so far. The condition calls openStream
        // until it fails, and that last failure leaves the error checked next.
        QVERIFY(QTest::qWaitFor([&] { return !model.openStream(); }, 2000));
        QCOMPARE(model.error(), QStringLiteral("The device has streamed nothing yet"));

        // Two replies with one fix time make one point; a fix 12 km away
        // becomes the new origin.
        QSignalSpy replies(ruxo.commands(), &Commands::gnssRx);
        const double lat = LogAnalysisModel::kEnuRef[0], lon = LogAnalysisModel::kEnuRef[1];
        board.sendPayload(gnssPayload(lat + 0.001, lon, 1000));
        board.sendPayload(gnssPayload(lat + 0.001, lon, 1000));
        // Waits for both replies before counting, since a count of one after the first reply alone
        // would prove nothing about the duplicate.
        QVERIFY(QTest::qWaitFor([&] { return replies.count() == 2; }, 2000));
        QCOMPARE(model.livePoints(), 1);
        board.sendPayload(gnssPayload(lat + 0.108, lon, 2000));
        QVERIFY(QTest::qWaitFor([&] { return model.data().enuReference[0] > lat + 0.1; }, 2000));
        // The track starts again at the new origin, so the earlier point is dropped and the new
        // fix lies at 0, 0.
        QCOMPARE(model.livePoints(), 1);
        QCOMPARE(model.liveTrack().first(), QPointF(0, 0));

        // A device copy cancelled half-way leaves the chosen file as it was.
        files->files[QStringLiteral("/log_can/a.csv")] = QByteArray(4000, 'a');
        const QString target = path(QStringLiteral("copy.csv"));
        writeFile(target, "old");
        // The cancel happens only if 800 is one of the reported byte counts. If the transfer
        // reported in other steps, the copy would run to its end and the next check would fail.
        connect(ruxo.commands(), &Commands::fileProgress, this, [&](int done) {
            if (done == 800)
                ruxo.commands()->fileBlockCancel();
        });
        QVERIFY(!model.saveDeviceFile(QStringLiteral("/log_can/a.csv"), target));
        QCOMPARE(model.error(), QStringLiteral("Cancelled"));
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("old"));
        // The progress of the cancelled copy remains readable and is not reset to -1.
        QVERIFY(model.transferPercent() >= 0);
        copy.close();
        // The test object outlives this function, so the connection has to be removed by hand.
        // Left in place, it would cancel the second copy at 800 bytes too.
        ruxo.commands()->disconnect(this);
        QVERIFY(model.saveDeviceFile(QStringLiteral("/log_can/a.csv"), target));
        QFile done(target);
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), QByteArray(4000, 'a'));
        done.close();

        // A copy the disk cannot hold is not claimed saved: the user might
        // delete the log on the controller next.
        const QString fresh = path(QStringLiteral("fresh.csv"));
        {
            // The block ends the limit right after the failed copy, so the checks below run
            // without it.
            const FileSizeLimit full(4);
            QVERIFY(!model.saveDeviceFile(QStringLiteral("/log_can/a.csv"), fresh));
        }
        QCOMPARE(model.error(), QStringLiteral("Could not write %1").arg(fresh));
        QVERIFY(!QFile::exists(fresh));
    }
};

// Generates main with an application object, which the event loop and the image classes need. The
// moc file has to be included after it because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestLogAnalysisModel)
#include "tst_loganalysismodel.moc"
