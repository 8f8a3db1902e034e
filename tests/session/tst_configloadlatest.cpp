#include "testhome.h"

#include "config/configparams.h"
#include "config/configpaths.h"
#include "session/parametersetloader.h"

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Loading the newest supported parameter folder reports what the load did.
// A downloaded pack that carries a damaged copy of that folder makes the
// load fail, and the caller must hear so: it then keeps the sets it had
// instead of believing the newest descriptions are in place.
class TestConfigLoadLatest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    QTemporaryDir mStaging;

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_configloadlatest"));
        const QPair<int, int> latest = ConfigPaths::configLatestSupported();
        // The newest version is served by this build's own folder. ConfigPaths
        // itself is not asked: its first lookup registers the pack, which is
        // only written below.
        const QString folder = ConfigPaths::kForkConfigDir;
        ConfigParams builtInInfo;
        QVERIFY(builtInInfo.loadParamsXml(QStringLiteral(":/res/config/") + folder +
                                          QStringLiteral("/info.xml")));
        QVERIFY(
            builtInInfo.getParamEnumNames(QStringLiteral("fw_version"))
                .contains(
                    QStringLiteral("%1.%2").arg(latest.first).arg(latest.second, 2, 10, QLatin1Char('0'))));

        // The pack's copy of the newest folder, its motor description cut in half.
        const QString target = mStaging.path() + QStringLiteral("/res/config_download/") + folder;
        QVERIFY(QDir().mkpath(target));
        QStringList entries;
        for (const QString &name : {QStringLiteral("parameters_mcconf.xml"),
                                    QStringLiteral("parameters_appconf.xml"), QStringLiteral("info.xml")}) {
            QFile source(QStringLiteral(":/res/config/") + folder + u'/' + name);
            QFile out(target + u'/' + name);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QVERIFY(out.open(QIODevice::WriteOnly));
            const QByteArray text = source.readAll();
            out.write(name == QStringLiteral("parameters_mcconf.xml") ? text.left(text.size() / 2) : text);
            entries << QStringLiteral("<file>res/config_download/%1/%2</file>").arg(folder, name);
        }
        QFile qrc(mStaging.filePath(QStringLiteral("pack.qrc")));
        QVERIFY(qrc.open(QIODevice::WriteOnly));
        qrc.write(
            ("<RCC><qresource prefix=\"/\">\n" + entries.join(u'\n') + "\n</qresource></RCC>\n").toUtf8());
        qrc.close();

        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(dataDir));
        QProcess rcc;
        rcc.setWorkingDirectory(mStaging.path());
        rcc.start(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc"),
                  {QStringLiteral("-binary"), QStringLiteral("pack.qrc"), QStringLiteral("-o"),
                   dataDir + QStringLiteral("/res_config.rcc")});
        QVERIFY(rcc.waitForFinished(60000));
        QVERIFY2(rcc.exitCode() == 0, rcc.readAllStandardError().constData());
    }

    void damagedNewestFolderIsReportedAndChangesNothing()
    {
        ConfigParams mc, app, info;
        ParameterSetLoader loader(&mc, &app, &info);
        QVERIFY(loader.configLoad(6, 5));
        const quint32 mcSignature = mc.getSignature();
        const QStringList mcOrder = mc.getParamOrder();
        QSignalSpy replaced(&loader, &ParameterSetLoader::setsReplaced);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not read cleanly")));
        QVERIFY(!loader.configLoadLatest());
        QCOMPARE(replaced.count(), 0);
        QCOMPARE(mc.getSignature(), mcSignature);
        QCOMPARE(mc.getParamOrder(), mcOrder);
        QCOMPARE(loader.supportedFirmwarePairs(), (QList<QPair<int, int>>{{6, 5}}));
    }
};

QTEST_GUILESS_MAIN(TestConfigLoadLatest)
#include "tst_configloadlatest.moc"
