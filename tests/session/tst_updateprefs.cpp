// The update preferences and the introduction's flag of the session: their
// defaults, the channel rule, and that each choice is in the store at once.
#include "testhome.h"

#include "session/ruxointerface.h"
#include "session/sessionsettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestUpdatePrefs : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_updateprefs")); }
    void init() { QSettings().clear(); }

    void defaultsOfAFreshStore()
    {
        RuxoInterface ruxo;
        QVERIFY(ruxo.preferences()->appUpdateCheck());
        QVERIFY(ruxo.preferences()->showFwUpdateAvailable());
        QCOMPARE(ruxo.preferences()->updateChannel(), QStringLiteral("stable"));
    }

    void channelIsEdgeOnlyForExactlyEdge_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("edge") << "edge"
                              << "edge";
        QTest::newRow("stable") << "stable"
                                << "stable";
        QTest::newRow("other case") << "Edge"
                                    << "stable";
        QTest::newRow("anything else") << "nightly"
                                       << "stable";
    }
    void channelIsEdgeOnlyForExactlyEdge()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        {
            RuxoInterface ruxo;
            ruxo.preferences()->setUpdateChannel(given);
            QCOMPARE(ruxo.preferences()->updateChannel(), stored);
            // In the store at once, without storeSettings().
            QCOMPARE(QSettings().value(QStringLiteral("updateChannel")).toString(), stored);
        }
        // A text written by hand reads by the same rule.
        QSettings().setValue(QStringLiteral("updateChannel"), given);
        RuxoInterface again;
        QCOMPARE(again.preferences()->updateChannel(), stored);
    }

    void updateChoicesAreStoredAtOnceAndSurviveARestart()
    {
        {
            RuxoInterface ruxo;
            ruxo.preferences()->setAppUpdateCheck(false);
            ruxo.preferences()->setShowFwUpdateAvailable(false);
            QCOMPARE(QSettings().value(QStringLiteral("appUpdateCheck")), QVariant(false));
            QCOMPARE(QSettings().value(QStringLiteral("showFwUpdateAvailable")), QVariant(false));
        }
        RuxoInterface again;
        QVERIFY(!again.preferences()->appUpdateCheck());
        QVERIFY(!again.preferences()->showFwUpdateAvailable());
    }

    void introFlag()
    {
        RuxoInterface ruxo;
        QVERIFY(!ruxo.preferences()->isIntroDone());
        QVERIFY(!QSettings().contains(QStringLiteral("intro_done")));

        ruxo.preferences()->setIntroDone(true);
        QVERIFY(ruxo.preferences()->isIntroDone());
        QCOMPARE(QSettings().value(QStringLiteral("introVersion")).toInt(), 1);

        // A flag an older introduction left, without its version, reads false
        // and is reset.
        QSettings().remove(QStringLiteral("introVersion"));
        QVERIFY(!ruxo.preferences()->isIntroDone());
        QCOMPARE(QSettings().value(QStringLiteral("intro_done")), QVariant(false));
    }

    // A first start asks before its first frame, and the update check asks
    // every second while the introduction is open: asking writes nothing, so
    // the settings are not saved to disk then, nor again and again. An older
    // introduction's "done" is reset once.
    void askingWritesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        QSettings store(file, QSettings::IniFormat);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!SessionSettings::isIntroDone(store));
        store.sync();
        QVERIFY(!QFileInfo::exists(file));

        store.setValue(QStringLiteral("intro_done"), true);
        QVERIFY(!SessionSettings::isIntroDone(store));
        store.sync();
        QVERIFY(QFile::remove(file));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!SessionSettings::isIntroDone(store));
        store.sync();
        QVERIFY(!QFileInfo::exists(file));
    }
};

QTEST_GUILESS_MAIN(TestUpdatePrefs)
#include "tst_updateprefs.moc"
