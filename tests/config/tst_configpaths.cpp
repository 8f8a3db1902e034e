/*
 * Checks how ConfigPaths picks resource folders: by sub-path with or without a pack, by firmware
 * version, by layout signature, and as a list of supported versions. initTestCase clears any old
 * pack and, in the pack build, stages files, compiles them with rcc into the application data
 * folder and then makes the first lookup. The later tests only query that process-wide state, so
 * the order of steps inside initTestCase decides what they see.
 */
#include "config/configparams.h"
#include "config/configpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The lookup keeps its state for the whole process, so this file builds
// twice: without a downloaded pack, and with one (BRINDLOW_WITH_PACK) that a
// test builds with rcc before the first lookup.
class TestConfigPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void builtInPaths();
    void firmwareFolders_data();
    void firmwareFolders();
    void signatureFolders();
    void supportedVersions();
#ifdef BRINDLOW_WITH_PACK
    void packPaths_data();
    void packPaths();
#endif

private:
    QList<QPair<int, int>> shippedVersions() const;
    // Holds the staged files and the qrc, and is removed with the test object; the finished pack
    // is written outside it.
    QTemporaryDir mStaging;
};

namespace {

using Version = QPair<int, int>;

const QString builtInRoot = QStringLiteral("://res/config/");
const QString packRoot = QStringLiteral("://res/config_download/");

#ifdef BRINDLOW_WITH_PACK
// Copies a built-in resource file into the pack's staging tree with the given
// modification time.
bool stage(const QString &stagingRoot, const QString &from, const QString &to, const QDateTime &time)
{
    const QString target = stagingRoot + "/res/config_download/" + to;
    QDir().mkpath(QFileInfo(target).path());
    QFile source(builtInRoot + from);
    QFile out(target);
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    out.write(source.readAll());
    out.close();
    // The time is set after the write has been closed, since a later write would move it again.
    // ReadWrite keeps the content, where WriteOnly alone would truncate the file.
    if (!out.open(QIODevice::ReadWrite))
        return false;
    return out.setFileTime(time, QFileDevice::FileModificationTime);
}
#endif

} // namespace

void TestConfigPaths::initTestCase()
{
    // Test mode must be on before the location is asked for, or the removal and the new pack would
    // hit the user's real data folder.
    QStandardPaths::setTestModeEnabled(true);
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(QDir().mkpath(dataDir));
    const QString packFile = dataDir + "/res_config.rcc";
    QFile::remove(packFile);

#ifdef BRINDLOW_WITH_PACK
    QVERIFY(mStaging.isValid());
    const QString root = mStaging.path();
    // The built-in file's own time is the reference: a copy staged with it counts as equally old,
    // while the 6.06 copy dated 2000 counts as older.
    const QDateTime builtInTime = QFileInfo(builtInRoot + "7.01/info.xml").lastModified();
    QVERIFY(builtInTime.isValid());
    QVERIFY(stage(root, "7.01/info.xml", "7.01/info.xml", builtInTime));
    QVERIFY(
        stage(root, "6.06/info.xml", "6.06/info.xml", QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)));
    // The pack's new folder reuses the files of 4.01. Its name spans two versions, and both 8.00
    // and 8.01 are expected to resolve to it.
    for (const char *file : {"parameters_mcconf.xml", "parameters_appconf.xml", "info.xml"})
        QVERIFY(
            stage(root, QStringLiteral("4.01/") + file, QStringLiteral("8.00_o_8.01/") + file, builtInTime));

    QFile qrc(root + "/pack.qrc");
    QVERIFY(qrc.open(QIODevice::WriteOnly));
    qrc.write("<RCC><qresource prefix=\"/\">\n");
    for (const char *file : {"7.01/info.xml", "6.06/info.xml", "8.00_o_8.01/parameters_mcconf.xml",
                             "8.00_o_8.01/parameters_appconf.xml", "8.00_o_8.01/info.xml"})
        qrc.write(QByteArray("<file>res/config_download/") + file + "</file>\n");
    qrc.write("</qresource></RCC>\n");
    qrc.close();

    QProcess rcc;
    rcc.setWorkingDirectory(root);
    rcc.start(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc",
              {"-binary", "pack.qrc", "-o", packFile});
    QVERIFY(rcc.waitForFinished(60000));
    QVERIFY2(rcc.exitCode() == 0, rcc.readAllStandardError().constData());
    // An announced message that does not arrive fails the test, so this also proves that the
    // lookup below loaded the pack.
    QTest::ignoreMessage(QtDebugMsg, "Loaded config resource");
#endif
    // The result is dropped; the call only makes the first lookup happen while the data folder is
    // in the wanted state.
    ConfigPaths::configPath(QString());
}

QList<QPair<int, int>> TestConfigPaths::shippedVersions() const
{
    // Twelve versions from 3.55 to 3.66 and thirteen listed ones make 25, in ascending order so
    // that they compare with a sorted list.
    QList<Version> versions;
    for (int minor = 55; minor <= 66; ++minor)
        versions.append({3, minor});
    versions << Version(4, 0) << Version(4, 1) << Version(4, 2) << Version(5, 0) << Version(5, 1)
             << Version(5, 2) << Version(5, 3) << Version(6, 0) << Version(6, 2) << Version(6, 5)
             << Version(6, 6) << Version(7, 0) << Version(7, 1);
    return versions;
}

void TestConfigPaths::builtInPaths()
{
    QCOMPARE(ConfigPaths::configPath("6.05/info.xml"), builtInRoot + "6.05/info.xml");
    QCOMPARE(ConfigPaths::configPath("fw.xml"), builtInRoot + "fw.xml");
    QCOMPARE(ConfigPaths::configLatestSupported(), Version(7, 1));
    QCOMPARE(ConfigPaths::configForkFws(), QList<Version>({{7, 1}, {7, 0}}));
#ifndef BRINDLOW_WITH_PACK
    // Both results change with a pack: its 7.01 copy of equal age wins, and an unknown file then
    // resolves below the pack root.
    QCOMPARE(ConfigPaths::configPath("7.01/info.xml"), builtInRoot + "7.01/info.xml");
    QCOMPARE(ConfigPaths::configPath("nowhere.xml"), builtInRoot + "nowhere.xml");
#endif
}

void TestConfigPaths::firmwareFolders_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("folder");

    QTest::newRow("7.01 is the fork's") << 7 << 1 << "brindlow";
    QTest::newRow("7.00 is the fork's") << 7 << 0 << "brindlow";
    QTest::newRow("6.05") << 6 << 5 << "6.05";
    QTest::newRow("6.04 none") << 6 << 4 << "";
    QTest::newRow("3.55") << 3 << 55 << "3.55";
#ifdef BRINDLOW_WITH_PACK
    QTest::newRow("pack 8.00") << 8 << 0 << "8.00_o_8.01";
    QTest::newRow("pack 8.01") << 8 << 1 << "8.00_o_8.01";
#else
    QTest::newRow("8.00 none") << 8 << 0 << "";
#endif
}

void TestConfigPaths::firmwareFolders()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, folder);
    QCOMPARE(ConfigPaths::configDirForFirmware(major, minor), folder);
}

void TestConfigPaths::signatureFolders()
{
    ConfigParams mc, app, oldApp;
    QVERIFY(mc.loadParamsXml(ConfigPaths::configPath("brindlow/parameters_mcconf.xml")));
    QVERIFY(app.loadParamsXml(ConfigPaths::configPath("brindlow/parameters_appconf.xml")));
    QVERIFY(oldApp.loadParamsXml(ConfigPaths::configPath("4.02/parameters_appconf.xml")));

    // The motor layout has not changed since 6.05, so the first folder in
    // name order with that motor signature is 6.05; with the fork's app
    // signature as well, only the fork folder matches.
    QCOMPARE(ConfigPaths::configDirForSignature(true, mc.getSignature(), 0), QStringLiteral("6.05"));
    QCOMPARE(ConfigPaths::configDirForSignature(true, mc.getSignature(), app.getSignature()),
             QStringLiteral("brindlow"));
    // The flag says which kind the first signature is, true for motor and false for app, so the
    // two swap places here.
    QCOMPARE(ConfigPaths::configDirForSignature(false, app.getSignature(), mc.getSignature()),
             QStringLiteral("brindlow"));
    // An app signature that no folder pairs with this motor layout: the fallback.
    QCOMPARE(ConfigPaths::configDirForSignature(true, mc.getSignature(), oldApp.getSignature()),
             QStringLiteral("6.05"));
    QCOMPARE(ConfigPaths::configDirForSignature(true, 0x12345678, 0), QString());

    const QStringList sigFolders = QDir(builtInRoot).entryList({"sig-*"}, QDir::Dirs);
    QCOMPARE(sigFolders.size(), 1);
    // A name of the form sig-motor-app splits into three parts, with the motor signature at index
    // 1 and the app signature at index 2. The app lookup therefore passes them in reverse.
    const QStringList parts = sigFolders.first().split('-');
    QCOMPARE(ConfigPaths::configDirForSignature(false, parts.at(2).toUInt(), parts.at(1).toUInt()),
             sigFolders.first());
}

void TestConfigPaths::supportedVersions()
{
    QList<Version> supported = ConfigPaths::configSupportedFws();
#ifdef BRINDLOW_WITH_PACK
    // Versions that only the pack has come after the 25 built-in ones, in this order. They are cut
    // off so that the remaining checks are the same in both builds.
    QCOMPARE(supported.mid(25), QList<Version>({{8, 0}, {8, 1}}));
    supported = supported.mid(0, 25);
#endif
    QCOMPARE(supported.size(), 25);
    // Sorting leaves the order of the built-in part open; a duplicate or a wrong version still
    // shows in the comparison.
    std::sort(supported.begin(), supported.end());
    QCOMPARE(supported, shippedVersions());
}

#ifdef BRINDLOW_WITH_PACK
void TestConfigPaths::packPaths_data()
{
    QTest::addColumn<QString>("subPath");
    QTest::addColumn<QString>("expected");

    QTest::newRow("equal times: pack wins") << "7.01/info.xml" << packRoot + "7.01/info.xml";
    QTest::newRow("older pack: built-in wins") << "6.06/info.xml" << builtInRoot + "6.06/info.xml";
    QTest::newRow("only built-in") << "6.05/info.xml" << builtInRoot + "6.05/info.xml";
    QTest::newRow("only pack") << "8.00_o_8.01/info.xml" << packRoot + "8.00_o_8.01/info.xml";
    // With no copy on either side the answer is still a path, not an empty string.
    QTest::newRow("neither") << "nowhere.xml" << packRoot + "nowhere.xml";
}

void TestConfigPaths::packPaths()
{
    QFETCH(QString, subPath);
    QFETCH(QString, expected);
    QCOMPARE(ConfigPaths::configPath(subPath), expected);
}
#endif

QTEST_GUILESS_MAIN(TestConfigPaths)
#include "tst_configpaths.moc"
