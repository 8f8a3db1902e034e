/*
 * Exercises crash report naming, text layout, retention and failure handling. Most tests call
 * CrashReport directly with a hand-made message context or a temporary folder. The fatal path
 * can't run in-process because qFatal aborts, so that test starts its own executable again as a
 * child and inspects the child's exit status, stderr and data folder. Report lines are checked by
 * index, so adding, dropping or reordering a line in the report breaks these tests.
 */
#include "app/crashreport.h"

#include "filesizelimit.h"

#include <QtTest>

class TestCrashReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameSortsByUtcTime();
    void reportLines();
    void reportWithoutFileOrFunction();
    void keepsAtMostTen_data();
    void keepsAtMostTen();
    void fatalMessageWritesReportAndAborts();
    void fullDiskWritesNoReport();
};

// A failed QVERIFY here returns from this helper alone; the calling test runs on, though the
// failure is still recorded. The file is closed when it goes out of scope.
static void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

void TestCrashReport::nameSortsByUtcTime()
{
    // 89 ms must come out as 089: with every field padded to a fixed width, sorting names as text
    // also sorts them by time.
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    QCOMPARE(CrashReport::fileName(t), QStringLiteral("crash_20260304-050607089.txt"));
}

void TestCrashReport::reportLines()
{
    QMessageLogContext context("src/x.cpp", 42, "void f()", "cat");
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QStringList lines = CrashReport::text(context, QStringLiteral("boom"), t).split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), QStringLiteral("Brindlow Tool fatal error"));
    QCOMPARE(lines.at(1), QStringLiteral("when     : 2026-03-04T05:06:07Z UTC"));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("version  : brindlow.")));
    QCOMPARE(lines.at(3), QStringLiteral("qt build : " QT_VERSION_STR));
    QCOMPARE(lines.at(4), QStringLiteral("qt run   : ") + QString::fromLatin1(qVersion()));
    QVERIFY(lines.at(5).startsWith(QStringLiteral("os       : ")));
    QVERIFY(lines.at(6).startsWith(QStringLiteral("kernel   : ")));
    QCOMPARE(lines.at(7), QStringLiteral("raised at: src/x.cpp:42"));
    QCOMPARE(lines.at(8), QStringLiteral("function : void f()"));
    QCOMPARE(lines.at(9), QStringLiteral("message  : boom"));
    QCOMPARE(lines.at(10), QString()); // every line ends with a newline
    QCOMPARE(lines.size(), 11);
}

void TestCrashReport::reportWithoutFileOrFunction()
{
    // A default context has null file and function pointers. Both lines are then left out rather
    // than printed empty, so the message moves up from index 9 to 7.
    QMessageLogContext context;
    const QStringList lines =
        CrashReport::text(context, QStringLiteral("boom"), QDateTime::currentDateTimeUtc())
            .split(QLatin1Char('\n'));
    QVERIFY(lines.at(6).startsWith(QStringLiteral("kernel   : ")));
    QCOMPARE(lines.at(7), QStringLiteral("message  : boom"));
}

void TestCrashReport::keepsAtMostTen_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("oldestLeft");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("nine") << 9 << 0;
    QTest::newRow("ten") << 10 << 1;
    // 15 old files plus the new one make 16; removing the six oldest, 0 to 5, leaves ten, with
    // number 6 the oldest.
    QTest::newRow("fifteen") << 15 << 6;
}

void TestCrashReport::keepsAtMostTen()
{
    QFETCH(int, existing);
    QFETCH(int, oldestLeft);

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/crash");
    QVERIFY(QDir().mkpath(folder));
    // The made-up names start with 2020, so they sort before a report stamped with the present
    // time.
    for (int i = 0; i < existing; ++i)
        touch(folder + QStringLiteral("/crash_2020010%1-000000000.txt").arg(i, 2, 10, QLatin1Char('0')));
    // Does not match crash_*.txt, so the clean-up must leave it alone.
    touch(folder + QStringLiteral("/notes.txt"));

    const QString written = CrashReport::write(folder, QMessageLogContext(), QStringLiteral("boom"));
    QVERIFY(!written.isEmpty());

    const QStringList left = QDir(folder).entryList({QStringLiteral("crash_*.txt")}, QDir::Files, QDir::Name);
    QCOMPARE(left.size(), qMin(existing + 1, CrashReport::maxReports));
    if (existing > 0)
        QCOMPARE(left.first(),
                 QStringLiteral("crash_2020010%1-000000000.txt").arg(oldestLeft, 2, 10, QLatin1Char('0')));
    QCOMPARE(left.last(), QFileInfo(written).fileName());
    QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));
}

void TestCrashReport::fatalMessageWritesReportAndAborts()
{
    // A child process with its own data folder raises qFatal through the
    // installed handler.
    if (qEnvironmentVariableIsSet("CRASH_CHILD")) {
        // Reached in the child alone. qFatal does not return, so the child never gets to the code
        // below and starts no further process.
        qInstallMessageHandler(myMessageOutput);
        qFatal("child is going down");
    }
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CRASH_CHILD"), QStringLiteral("1"));
    // Redirecting both variables keeps the child's report out of the real user's data folder and
    // makes it findable under the temporary one.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("fatalMessageWritesReportAndAborts")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QByteArray err = child.readAllStandardError();
    QVERIFY2(err.contains("child is going down\n"), err.constData());
    QVERIFY2(err.contains("Wrote a crash report to "), err.constData());

    // The search is recursive because the folders between the data root and the report depend on
    // the application's identity; just the last one, crash, is checked below.
    QDirIterator it(home.path(), {QStringLiteral("crash_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(it.hasNext());
    QFile report(it.next());
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(report.readAll().contains("message  : child is going down\n"));
    QCOMPARE(QFileInfo(report.fileName()).dir().dirName(), QStringLiteral("crash"));
}

// A report the disk cannot hold is not claimed written, and leaves no
// empty report behind.
void TestCrashReport::fullDiskWritesNoReport()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/crash");
    QVERIFY(QDir().mkpath(folder));
    {
        // The inner block ends the limit's lifetime before the folder is examined.
        const FileSizeLimit full(4);
        QVERIFY(CrashReport::write(folder, QMessageLogContext(), QStringLiteral("boom")).isEmpty());
    }
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TestCrashReport)
#include "tst_crashreport.moc"
