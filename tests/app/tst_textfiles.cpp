// The text-file reader and writer QML code uses: encodings, line ends, the
// one-file-at-a-time rule, the folders from the settings, names that would
// leave their folder, file URLs and a full disk.
#include "testhome.h"

#include "app/logreader.h"
#include "app/logwriter.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QUrl>

class TestTextFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    QString mFolder;

    // Gives a marker instead of an empty array when the file cannot be opened, so a missing file
    // and an empty one fail a comparison differently.
    QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_textfiles")); }

    void init()
    {
        // Runs before each test and each data row. The counter moves on every time, giving
        // scripts1, scripts2 and so on, so no test sees another's files. The folder is only named
        // here, not created, and reader and writer share it.
        static int round = 0;
        mFolder = mHome->path() + QStringLiteral("/scripts%1").arg(++round);
        QSettings settings;
        settings.setValue(QStringLiteral("path_script_input"), mFolder);
        settings.setValue(QStringLiteral("path_script_output"), mFolder);
    }

    void writtenAsUtf8ThenReadByLines()
    {
        LogWriter writer;
        QVERIFY(writer.openLogFile(QStringLiteral("lines.txt")));
        QVERIFY(writer.writeToLogFile(QStringLiteral("é")));
        // Closing comes first so that the bytes are in the file when contents() reads it. The one
        // character é becomes two bytes, C3 A9, with no byte order mark and no line end added.
        writer.closeLogFile();
        QCOMPARE(contents(mFolder + QStringLiteral("/lines.txt")), QByteArray("\xc3\xa9"));

        // The folder exists by now because the writer made it; QFile would not. Without the Text
        // flag the CR LF goes to disk unchanged, and readLine() has to turn it into a lone \n,
        // while the last line, which has no line end, comes back bare.
        QFile crlf(mFolder + QStringLiteral("/crlf.txt"));
        QVERIFY(crlf.open(QIODevice::WriteOnly));
        crlf.write("a\r\nb");
        crlf.close();
        LogReader reader;
        QVERIFY(reader.openLogFile(QStringLiteral("crlf.txt")));
        QCOMPARE(reader.readLine(), QStringLiteral("a\n"));
        QVERIFY(!reader.atEnd());
        QCOMPARE(reader.readLine(), QStringLiteral("b"));
        QVERIFY(reader.atEnd());
        QCOMPARE(reader.readLine(), QString());
    }

    void oneFileAtATime()
    {
        LogWriter writer;
        QVERIFY(writer.openLogFile(QStringLiteral("first.txt")));
        QVERIFY(!writer.openLogFile(QStringLiteral("second.txt")));
        QVERIFY(!writer.openLogFileFullPath(mFolder + QStringLiteral("/second.txt")));
        // The two refused opens must leave the first file open and usable, and must not create
        // second.txt on the way.
        QVERIFY(writer.writeToLogFile(QStringLiteral("one")));
        writer.closeLogFile();
        QVERIFY(!QFile::exists(mFolder + QStringLiteral("/second.txt")));
        // After closeLogFile() the same writer can start again. This also creates second.txt, so
        // the reader's refusal below comes from its open file and not from a missing one.
        QVERIFY(writer.openLogFile(QStringLiteral("second.txt")));
        QCOMPARE(contents(mFolder + QStringLiteral("/first.txt")), QByteArray("one"));

        LogReader reader;
        QVERIFY(reader.openLogFile(QStringLiteral("first.txt")));
        QVERIFY(!reader.openLogFile(QStringLiteral("second.txt")));
        QCOMPARE(reader.readAll(), QStringLiteral("one"));
    }

    void nothingOpenNothingDone()
    {
        LogWriter writer;
        QVERIFY(!writer.writeToLogFile(QStringLiteral("lost")));
        QVERIFY(!QDir(mFolder).exists());
        LogReader reader;
        QVERIFY(reader.atEnd());
        QCOMPARE(reader.readAll(), QString());
        QVERIFY(!reader.openLogFile(QStringLiteral("missing.txt")));
    }

    void folderBlockedByAFileFails()
    {
        QFile blocker(mFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LogWriter writer;
        QVERIFY(!writer.openLogFile(QStringLiteral("x.txt")));
        LogReader reader;
        QVERIFY(!reader.openLogFile(QStringLiteral("x.txt")));
    }

    void namesThatLeaveTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../escape.txt";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("sub folder") << "sub/file.txt";
        QTest::newRow("absolute") << "/tmp/escape.txt";
        QTest::newRow("empty") << "";
    }
    void namesThatLeaveTheFolderAreRefused()
    {
        QFETCH(QString, name);
        // ignoreMessage also fails the test when the warning does not come, so each refusal has to
        // be logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("leaves its folder")));
        LogWriter writer;
        QVERIFY(!writer.openLogFile(name));
        // From scripts5, say, ../escape.txt would land right here in the home folder.
        QVERIFY(!QFile::exists(mHome->path() + QStringLiteral("/escape.txt")));
    }

    void fileUrlsBecomePaths()
    {
        QDir().mkpath(mFolder);
        const QString url =
            QUrl::fromLocalFile(mFolder + QStringLiteral("/My File.txt")).toString(QUrl::FullyEncoded);
        QVERIFY(url.contains(QLatin1String("%20")));
        LogWriter writer;
        QVERIFY(writer.openLogFileFullPath(url));
        QVERIFY(writer.writeToLogFile(QStringLiteral("saved")));
        writer.closeLogFile();
        QCOMPARE(contents(mFolder + QStringLiteral("/My File.txt")), QByteArray("saved"));

        // The folder of the settings may be a URL as well.
        QSettings().setValue(QStringLiteral("path_script_input"), QUrl::fromLocalFile(mFolder).toString());
        LogReader reader;
        QVERIFY(reader.openLogFile(QStringLiteral("My File.txt")));
        QCOMPARE(reader.readAll(), QStringLiteral("saved"));
    }

    void fullDiskIsReported()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        LogWriter writer;
        // /dev/full opens normally and refuses the data, so the error shows only if
        // writeToLogFile() pushes its text out before returning; text left in a buffer would look
        // written.
        QVERIFY(writer.openLogFileFullPath(QStringLiteral("/dev/full")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("write failed")));
        QVERIFY(!writer.writeToLogFile(QStringLiteral("no room")));
    }

    void defaultFolderIsLogUnderTheCurrentFolder()
    {
        QSettings settings;
        settings.remove(QStringLiteral("path_script_output"));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(mHome->path()));
        LogWriter writer;
        const bool opened = writer.openLogFile(QStringLiteral("here.txt"));
        writer.closeLogFile();
        // The current folder belongs to the whole process, so it is put back before the result is
        // checked, as a failing QVERIFY returns at once.
        QDir::setCurrent(before);
        QVERIFY(opened);
        QVERIFY(QFile::exists(mHome->path() + QStringLiteral("/log/here.txt")));
    }
};

QTEST_GUILESS_MAIN(TestTextFiles)
#include "tst_textfiles.moc"
