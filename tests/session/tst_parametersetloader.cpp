/*
 * Checks that a parameter loader replaces its motor, app and info sets together or leaves them as
 * they were. Before any test runs, the built-in 6.05 files are copied into three folders, each
 * with a different file cut short, and packed into a binary resource that the first path lookup
 * registers. The tests then load good, damaged and missing folders and compare signatures,
 * parameter order and supported firmware before and after. The rest covers the load that waits for
 * first use: what sets it off, what it brings, and what cancels it.
 */
#include "testhome.h"

#include "config/configparams.h"
#include "config/configpaths.h"
#include "session/parametersetloader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>

// The loader takes a parameter folder only when all three of its files read
// cleanly. The folders with one damaged file come from a downloaded pack
// that this test builds before the first lookup.
class TestParameterSetLoader : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Holds only the sources for the pack and is removed with the test object. The finished pack
    // is written to the application's data folder instead.
    QTemporaryDir mStaging;

    // The names serve both as the files of a folder and as the choice of which one to damage, so
    // three names give three folders with nine files.
    static const QStringList &fileNames()
    {
        static const QStringList names = {QStringLiteral("parameters_mcconf.xml"),
                                          QStringLiteral("parameters_appconf.xml"),
                                          QStringLiteral("info.xml")};
        return names;
    }

    // Copies the built-in files of 6.05 into pack folder `folder`, the file
    // `damaged` cut in half.
    bool stageFolder(const QString &folder, const QString &damaged)
    {
        // The path below the staging folder equals the resource path wanted later, since the pack
        // lists its files relative to that folder.
        const QString target = mStaging.path() + QStringLiteral("/res/config_download/") + folder;
        if (!QDir().mkpath(target))
            return false;
        for (const QString &name : fileNames()) {
            QFile source(QStringLiteral(":/res/config/6.05/") + name);
            QFile out(target + u'/' + name);
            if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                return false;
            const QByteArray text = source.readAll();
            // Half of an XML file lacks its closing tags, so it opens normally but fails while
            // being parsed. Both files are closed at the end of each pass, which flushes the copy
            // before rcc reads it.
            out.write(name == damaged ? text.left(text.size() / 2) : text);
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_parametersetloader"));
        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(dataDir));
        const QString packFile = dataDir + QStringLiteral("/res_config.rcc");

        QStringList entries;
        for (const QString &damaged : fileNames()) {
            // baseName() drops the extension: "info.xml" gives "damaged_info". The rows of
            // folderWithADamagedFileIsRefused_data() spell out these names, so the two have to be
            // changed together.
            const QString folder = QStringLiteral("damaged_") + QFileInfo(damaged).baseName();
            QVERIFY(stageFolder(folder, damaged));
            for (const QString &name : fileNames())
                entries << QStringLiteral("<file>res/config_download/%1/%2</file>").arg(folder, name);
        }
        QFile qrc(mStaging.filePath(QStringLiteral("pack.qrc")));
        QVERIFY(qrc.open(QIODevice::WriteOnly));
        qrc.write(
            ("<RCC><qresource prefix=\"/\">\n" + entries.join(u'\n') + "\n</qresource></RCC>\n").toUtf8());
        // rcc runs as a separate process and sees only what has been flushed to disk.
        qrc.close();

        QProcess rcc;
        rcc.setWorkingDirectory(mStaging.path());
        rcc.start(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc"),
                  {QStringLiteral("-binary"), QStringLiteral("pack.qrc"), QStringLiteral("-o"), packFile});
        // Also fails if rcc could not be started, so the exit code below comes from a real run.
        QVERIFY(rcc.waitForFinished(60000));
        QVERIFY2(rcc.exitCode() == 0, rcc.readAllStandardError().constData());
        // An expected message that never comes fails the test, so this line also proves that the
        // pack was found and registered.
        QTest::ignoreMessage(QtDebugMsg, "Loaded config resource");
        // Called for its side effect, not its result. It has to follow the rcc run, because the
        // pack must exist at the first lookup.
        ConfigPaths::configPath(QString());
    }

    void folderWithADamagedFileIsRefused_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("motor description") << QStringLiteral("damaged_parameters_mcconf");
        QTest::newRow("app description") << QStringLiteral("damaged_parameters_appconf");
        QTest::newRow("info") << QStringLiteral("damaged_info");
    }

    // Loads 7.1 first so that there is a state to lose. Two of the three files in each damaged
    // folder are whole 6.05 files, so a loader that applied files one by one would leave a mix of
    // versions, which the comparisons below would reveal.
    void folderWithADamagedFileIsRefused()
    {
        QFETCH(QString, folder);
        ConfigParams mc, app, info;
        ParameterSetLoader loader(&mc, &app, &info);
        QVERIFY(loader.configLoad(7, 1));
        const quint32 mcSignature = mc.getSignature();
        const quint32 appSignature = app.getSignature();
        const QStringList mcOrder = mc.getParamOrder();
        const QStringList appOrder = app.getParamOrder();
        const auto supported = loader.supportedFirmwarePairs();
        QSignalSpy replaced(&loader, &ParameterSetLoader::setsReplaced);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not read cleanly")));
        QVERIFY(!loader.configLoadDir(folder));
        // Listeners must not hear of a replacement that did not take place.
        QCOMPARE(replaced.count(), 0);
        QCOMPARE(mc.getSignature(), mcSignature);
        QCOMPARE(app.getSignature(), appSignature);
        QCOMPARE(mc.getParamOrder(), mcOrder);
        QCOMPARE(app.getParamOrder(), appOrder);
        QCOMPARE(loader.supportedFirmwarePairs(), supported);
    }

    void cleanFolderReplacesAllThree()
    {
        ConfigParams mc, app, info;
        ParameterSetLoader loader(&mc, &app, &info);
        QVERIFY(loader.configLoad(7, 1));
        QSignalSpy replaced(&loader, &ParameterSetLoader::setsReplaced);
        QVERIFY(loader.configLoad(6, 5));
        // One signal stands for all three sets, so a listener never reacts to a half-replaced
        // state.
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(loader.supportedFirmwarePairs(), (QList<QPair<int, int>>{{6, 5}}));

        // Reads the same file without the loader, which shows that (6, 5) was resolved to the
        // folder 6.05 and its contents taken over unchanged.
        ConfigParams direct;
        QVERIFY(direct.loadParamsXml(QStringLiteral(":/res/config/6.05/parameters_mcconf.xml")));
        QCOMPARE(mc.getSignature(), direct.getSignature());
        QCOMPARE(mc.getParamGroups(), direct.getParamGroups());
        // Without this, two empty lists would pass the comparison above.
        QVERIFY(!mc.getParamGroups().isEmpty());
    }

    // The newest folder put off until first use: the motor or app set used
    // first brings all three, as a load at once would have, and announces
    // nothing; the info set (texts an introduction shows before anything
    // else is used) comes alone and leaves the other two waiting. A folder
    // loaded before then (a controller's handshake) replaces it without
    // reading it.
    void latestPutOffUntilFirstUse_data()
    {
        QTest::addColumn<int>("firstUsed");
        QTest::addColumn<bool>("othersWait");
        QTest::newRow("motor set") << 0 << false;
        QTest::newRow("app set") << 1 << false;
        QTest::newRow("info set") << 2 << true;
    }

    void latestPutOffUntilFirstUse()
    {
        QFETCH(int, firstUsed);
        QFETCH(bool, othersWait);
        // The eager loader provides the reference: however the load was put off, the sets must end
        // up the same as after an immediate one.
        ConfigParams eagerMc, eagerApp, eagerInfo;
        ParameterSetLoader eager(&eagerMc, &eagerApp, &eagerInfo);
        QVERIFY(eager.configLoadLatest());

        ConfigParams mc, app, info;
        ParameterSetLoader loader(&mc, &app, &info);
        QSignalSpy replaced(&loader, &ParameterSetLoader::setsReplaced);
        loader.configLoadLatestOnFirstUse();
        QVERIFY(loader.isLoadPending());
        const std::array<ConfigParams *, 3> sets = {&mc, &app, &info};
        // Asking for the parameter order is the first use that triggers the load. isLoadPending()
        // and hasPendingDescription() only report the state, so they can be checked before and
        // after without causing it.
        QVERIFY(!sets[firstUsed]->getParamOrder().isEmpty());
        // In the info row the load is still pending at this point, with the motor and app sets
        // waiting. In the other two rows nothing is left to load.
        QCOMPARE(loader.isLoadPending(), othersWait);
        QCOMPARE(mc.hasPendingDescription(), othersWait);
        QCOMPARE(app.hasPendingDescription(), othersWait);
        QVERIFY(!info.hasPendingDescription());
        QCOMPARE(loader.supportedFirmwarePairs(), eager.supportedFirmwarePairs());
        QCOMPARE(info.getParamOrder(), eagerInfo.getParamOrder());
        // The motor set used next brings the rest.
        QVERIFY(!mc.getParamOrder().isEmpty());
        QVERIFY(!loader.isLoadPending());
        QVERIFY(!app.hasPendingDescription());
        QCOMPARE(mc.getSignature(), eagerMc.getSignature());
        QCOMPARE(app.getSignature(), eagerApp.getSignature());
        QCOMPARE(app.getParamGroups(), eagerApp.getParamGroups());
        QCOMPARE(loader.supportedFirmwarePairs(), eager.supportedFirmwarePairs());
        // A load on first use happens inside an ordinary read, so it must not be announced like a
        // change of folder.
        QCOMPARE(replaced.count(), 0);
        // False means that nothing was waiting, not that a load failed.
        QVERIFY(!loader.loadPending());
    }

    void folderLoadedFirstReplacesThePutOffLoad()
    {
        ConfigParams mc, app, info;
        ParameterSetLoader loader(&mc, &app, &info);
        loader.configLoadLatestOnFirstUse();
        // An explicit load cancels the waiting one. If it did not, the loadPending() call below
        // would overwrite 6.05 with the newest folder.
        QVERIFY(loader.configLoad(6, 5));
        QVERIFY(!loader.isLoadPending());
        QCOMPARE(loader.supportedFirmwarePairs(), (QList<QPair<int, int>>{{6, 5}}));
        QVERIFY(!loader.loadPending());
        QCOMPARE(loader.supportedFirmwarePairs(), (QList<QPair<int, int>>{{6, 5}}));

        // A folder that does not read leaves the load waiting.
        ConfigParams mc2, app2, info2;
        ParameterSetLoader waiting(&mc2, &app2, &info2);
        waiting.configLoadLatestOnFirstUse();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not read cleanly")));
        QVERIFY(!waiting.configLoadDir(QStringLiteral("damaged_info")));
        QVERIFY(waiting.isLoadPending());
        // The refused folder used nothing up: the newest folder can still be loaded, and true
        // reports that it was.
        QVERIFY(waiting.loadPending());
        QVERIFY(!waiting.isLoadPending());
        QVERIFY(!mc2.getParamOrder().isEmpty());
    }

    void folderMissingAFileIsRefused()
    {
        ConfigParams mc, app, info;
        ParameterSetLoader loader(&mc, &app, &info);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("not found in firmware directory")));
        QVERIFY(!loader.configLoadDir(QStringLiteral("no-such-folder")));
        // Nothing was put off for this loader, so asking for the order cannot trigger a load. An
        // empty result means the refused folder left no trace.
        QVERIFY(mc.getParamOrder().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestParameterSetLoader)
#include "tst_parametersetloader.moc"
