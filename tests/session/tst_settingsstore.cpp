/*
 * Checks the settings store that a session opens for itself: building a RuxoInterface creates the
 * file with owner-only permissions, changes reach the next session, and a failed write is returned
 * and shown as a status message. The order of the tests matters, since the first needs a home
 * without a store and the second redirects the store's path for the rest of the program.
 */
#include "testhome.h"

#include "session/ruxointerface.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// The session's own settings store: owner-only from a first run on, and a
// store that cannot be written is reported, never taken as saved.
class TestSettingsStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

    // An empty result means that nobody but the owner has access. A missing file gives an empty
    // result too, so the test checks that the file exists first.
    static QFileDevice::Permissions beyondOwner(const QString &file)
    {
        constexpr auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                               QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        return QFile::permissions(file) & ~owner;
    }

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_settingsstore"), TestHome::Start::First);
    }

    void firstRunCreatesTheStoreOwnerOnly()
    {
        const QString file = QSettings().fileName();
        QVERIFY(!QFile::exists(file));
        {
            // Construction alone must create the file, before anything is saved.
            RuxoInterface ruxo;
            QVERIFY(QFile::exists(file));
            QCOMPARE(beyondOwner(file), QFileDevice::Permissions());
            TCP_HUB_DEVICE device;
            device.server = QStringLiteral("hub.local");
            device.id = QStringLiteral("B1");
            device.password = QStringLiteral("old");
            // This changes the record in memory; the password update that follows is what saves
            // it.
            ruxo.settingsRecord().tcpHubDevices.append(device);
            QVERIFY(ruxo.rememberedLinks()->updateTcpHubPassword(device.uuid(), QStringLiteral("secret")));
            QVERIFY(
                !ruxo.rememberedLinks()->updateTcpHubPassword(QStringLiteral("nobody"), QStringLiteral("x")));
        }
        QCOMPARE(beyondOwner(file), QFileDevice::Permissions());
        QVERIFY(QFile(file).size() > 0);
        // A second session reads the store afresh, so finding "secret" instead of "old" proves
        // that the update was saved.
        RuxoInterface again;
        QCOMPARE(again.settingsRecord().tcpHubDevices.size(), 1);
        QCOMPARE(again.settingsRecord().tcpHubDevices.first().password, QStringLiteral("secret"));
    }

    void storeThatCannotBeWrittenIsReported()
    {
        // The store's folder is a plain file: nothing can be written there.
        const QString blocker = mHome->path() + QStringLiteral("/blocked");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Affects QSettings objects created from here on, so it must come before the session is
        // built.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not create the settings store")));

        RuxoInterface ruxo;
        QSignalSpy statuses(&ruxo, &RuxoInterface::statusMessage);
        TCP_HUB_DEVICE device;
        device.server = QStringLiteral("hub.local");
        device.id = QStringLiteral("B1");
        ruxo.settingsRecord().tcpHubDevices.append(device);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not write the settings store")));
        // The device is in the record, so false here stands for the failed save and not for an
        // unknown UUID.
        QVERIFY(!ruxo.rememberedLinks()->updateTcpHubPassword(device.uuid(), QStringLiteral("secret")));
        QCOMPARE(statuses.size(), 1);
        QVERIFY(statuses.first().at(0).toString().startsWith(QStringLiteral("Could not save the settings")));
        QCOMPARE(statuses.first().at(1).toBool(), false);

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not write the settings store")));
        QVERIFY(!ruxo.storeSettings());
        QCOMPARE(statuses.size(), 2);
        // This one is for the session's destructor, which tries to save once more when the test
        // ends.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not write the settings store")));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
