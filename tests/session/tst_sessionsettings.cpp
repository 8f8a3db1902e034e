/*
 * Checks what happens to session settings on their way into a QSettings INI file and back:
 * fallback values from an empty store, a round trip, clean-up of raw entries, limits on array
 * sizes, and the permissions of a file that holds passwords. The tests share one temporary folder
 * but use separate names in it, so none depends on what another has written. Where a test writes a
 * store and then loads it, the writer is destroyed first, which flushes its pending changes before
 * the second QSettings opens the file.
 */
#include "links/linkmanager.h"
#include "links/tcplink.h"
#include "links/udplink.h"
#include "session/sessionsettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The folder is created with the test object and removed with it, so a run does not find files
// left by an earlier one.
class TestSessionSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;
    // Builds a name and creates nothing, so a test can start from a store that does not exist yet.
    QString path(const char *name) const { return mDir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    // Nothing was written to this file, so the values checked are those the code falls back to
    // when a key is missing.
    void emptyStoreGivesDefaults()
    {
        QSettings store(path("empty.ini"), QSettings::IniFormat);
        SessionSettings s;
        s.load(store);
        LinkManager links(store);
        auto *tcp = new TcpLink;
        auto *hub = new TcpHubLink;
        auto *udp = new UdpLink;
        // The casts give the braced list one element type; from three different pointer types the
        // loop could not deduce any.
        for (Link *link : {static_cast<Link *>(tcp), static_cast<Link *>(hub), static_cast<Link *>(udp)})
            links.add(link);
        QCOMPARE(links.lastKind(), 0);
        QCOMPARE(tcp->target().server, QStringLiteral("127.0.0.1"));
        QCOMPARE(tcp->target().port, 65102);
        QCOMPARE(hub->target().port, 65101);
        QVERIFY(hub->target().id.isEmpty() && hub->target().password.isEmpty());
        QCOMPARE(udp->address().toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(udp->port(), 65102);
        QVERIFY(s.bleAddress.isEmpty());
        QVERIFY(s.keepScreenOn && !s.useWakeLock && s.loadQmlUiOnConnect && s.askQmlLoad);
        QCOMPARE(s.speedDashBatteryShows, QStringLiteral("range"));
    }

    void storeThenLoadGivesTheSameLists()
    {
        SessionSettings s;
        s.bleNames.insert(QStringLiteral("{A-B}"), QStringLiteral("board"));
        s.blePreferred.insert(QStringLiteral("{A-B}"), true);
        MCCONF_TEMP eco;
        eco.name = QStringLiteral("eco");
        eco.current_max_scale = 0.5;
        MCCONF_TEMP full;
        full.name = QStringLiteral("full");
        s.profiles = {eco, full};
        TCP_HUB_DEVICE hub;
        hub.server = QStringLiteral("hub.local");
        hub.id = QStringLiteral("B1");
        hub.password = QStringLiteral("secret");
        s.tcpHubDevices = {hub};
        // Already in the form loading produces, upper case without blanks. A value such as "aa bb"
        // would come back as "AABB" and fail the comparison below.
        s.pairedUuids = {QStringLiteral("AABB")};
        s.configurationBackups.insert(QStringLiteral("AABB"),
                                      CONFIG_BACKUP{QStringLiteral("n"), QStringLiteral("AABB"),
                                                    QStringLiteral("m"), QStringLiteral("a"), QString()});
        // The value pairs the UUID of the device on the CAN bus with its CAN ID, here 5. Both
        // parts must be usable, or loading drops the entry.
        s.lastFwUuids.insert(QStringLiteral("AABB"), {QStringLiteral("CCDD"), 5});
        s.useImperialUnits = true;
        // The fallback for this flag is true, so reading back false shows that the value came from
        // the file.
        s.keepScreenOn = false;

        {
            QSettings store(path("roundtrip.ini"), QSettings::IniFormat);
            s.store(store, true);
        }
        QSettings store(path("roundtrip.ini"), QSettings::IniFormat);
        SessionSettings back;
        back.load(store);
        QCOMPARE(back.bleNames, s.bleNames);
        QCOMPARE(back.blePreferred, s.blePreferred);
        QCOMPARE(back.profiles, s.profiles);
        QCOMPARE(back.tcpHubDevices, s.tcpHubDevices);
        QCOMPARE(back.pairedUuids, s.pairedUuids);
        QCOMPARE(back.configurationBackups.value(QStringLiteral("AABB")).mcconf, QStringLiteral("m"));
        QCOMPARE(back.lastFwUuids, s.lastFwUuids);
        QVERIFY(back.useImperialUnits);
        QVERIFY(!back.keepScreenOn);
        // The dark mode flag is the second argument of store(), not a field set on the record, so
        // it is read straight from the file.
        QCOMPARE(store.value(QStringLiteral("darkMode")).toBool(), true);
    }

    void storeHoldingPasswordsIsOwnerOnly()
    {
        QSettings store(path("perm.ini"), QSettings::IniFormat);
        // The store is prepared before the password goes in, so the file already has its
        // restricted mode when the secret is written.
        QVERIFY(SessionSettings::prepareStore(store));
        TcpHubLink hub;
        hub.setTarget({QStringLiteral("hub.local"), 65101, QStringLiteral("B1"), QStringLiteral("pw")});
        hub.writeTarget(store);
        QVERIFY(SessionSettings::sync(store));
        // With the owner's read and write bits masked off nothing may remain, so a single group,
        // other or execute bit fails the check. Qt reports the rights of the current user apart
        // from those of the owner, hence both pairs.
        QCOMPARE(QFile::permissions(store.fileName()) &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
    }

    void arraySizesFromTheFileAreBounded()
    {
        // A size no feature ever stores must not drive the reading loops.
        const QStringList arrays = {"bleNames",    "blePreferred",         "profiles",   "tcpHubDevices",
                                    "pairedUuids", "configurationBackups", "lastFwUuids"};
        QFile file(path("huge.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QString &array : arrays)
            file.write(QStringLiteral("[%1]\nsize=2000000000\n1\\uuid=aa\n").arg(array).toUtf8());
        file.close();

        QSettings store(file.fileName(), QSettings::IniFormat);
        SessionSettings s;
        // One ignoreMessage call accounts for one message, and an expected message that never
        // comes fails the test. Each of the seven arrays must therefore warn once.
        for (qsizetype i = 0; i < arrays.size(); ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("claims 2000000000 entries")));
        QElapsedTimer clock;
        clock.start();
        s.load(store);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // The lists stop at the limit, and blank entries count towards it: after the first UUID,
        // the rest of pairedUuids has no stored value.
        QCOMPARE(s.profiles.size(), SessionSettings::maxArrayEntries);
        QCOMPARE(s.tcpHubDevices.size(), SessionSettings::maxArrayEntries);
        QCOMPARE(s.pairedUuids.size(), SessionSettings::maxArrayEntries);
        QCOMPARE(s.pairedUuids.first(), QStringLiteral("AA"));
        // These are keyed containers, so the many blank entries collapse into at most one key
        // beside the one from "aa".
        QVERIFY(s.bleNames.size() <= 2 && s.blePreferred.size() <= 2 && s.configurationBackups.size() <= 2);
        // The file gives this array neither uuidLocal nor uuidCan, so its entries are incomplete
        // and dropped.
        QVERIFY(s.lastFwUuids.isEmpty());
    }

    void newStoreIsOwnerOnlyFromItsFirstByte()
    {
        // None of these folders exists yet, so prepareStore() has to create the whole chain as
        // well as the file.
        const QString folder = path("new-home/config/Org");
        QSettings store(folder + QStringLiteral("/app.conf"), QSettings::IniFormat);
        QVERIFY(!QFile::exists(store.fileName()));
        QVERIFY(SessionSettings::prepareStore(store));
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // Execute bits of the owner are allowed because the same mask serves the folder check
        // below, and a folder cannot be entered without them.
        const auto others = ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser |
                              QFileDevice::ExeUser | QFileDevice::ExeOwner);
        QCOMPARE(QFile::permissions(store.fileName()) & others, QFileDevice::Permissions());
        // Looks at a folder in the middle of the chain, so restricting just the innermost one
        // would not be enough.
        QCOMPARE(QFile::permissions(path("new-home/config")) & others, QFileDevice::Permissions());

        // Any writer of the same store keeps the mode: the file is replaced
        // by one with the old file's permissions.
        QSettings other(store.fileName(), QSettings::IniFormat);
        other.setValue(QStringLiteral("tcp_hub_ruxo_pass"), QStringLiteral("secret"));
        QVERIFY(SessionSettings::sync(other));
        QCOMPARE(QFile::permissions(store.fileName()) & others, QFileDevice::Permissions());
        QCOMPARE(QSettings(store.fileName(), QSettings::IniFormat).value("tcp_hub_ruxo_pass").toString(),
                 QStringLiteral("secret"));
    }

    void unwritableStoreIsReported()
    {
        // A plain file stands where the store's folder should be. Creating the folder then fails
        // for any user, root included, which permission bits alone would not ensure.
        QFile blocker(path("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSettings store(path("not-a-folder/app.conf"), QSettings::IniFormat);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not create the settings store")));
        QVERIFY(!SessionSettings::prepareStore(store));
        SessionSettings s;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Could not write the settings store")));
        QVERIFY(!s.store(store, true));
    }

    void readingNormalisesAndDropsIncompleteEntries()
    {
        {
            QSettings store(path("raw.ini"), QSettings::IniFormat);
            store.beginWriteArray(QStringLiteral("pairedUuids"));
            store.setArrayIndex(0);
            store.setValue(QStringLiteral("uuid"), QStringLiteral("ab cd ef"));
            store.endArray();
            store.beginWriteArray(QStringLiteral("lastFwUuids"));
            // Only the first row is complete: the second has a negative CAN ID and the third an
            // empty CAN UUID. So "AA" is the one key left.
            const QList<QStringList> rows = {{"aa", "bb", "3"}, {"cc", "dd", "-1"}, {"ee", "", "4"}};
            for (int i = 0; i < rows.size(); ++i) {
                store.setArrayIndex(i);
                store.setValue(QStringLiteral("uuidLocal"), rows[i][0]);
                store.setValue(QStringLiteral("uuidCan"), rows[i][1]);
                store.setValue(QStringLiteral("canId"), rows[i][2].toInt());
            }
            store.endArray();
        }
        QSettings store(path("raw.ini"), QSettings::IniFormat);
        SessionSettings s;
        s.load(store);
        QCOMPARE(s.pairedUuids, QStringList{QStringLiteral("ABCDEF")});
        QCOMPARE(s.lastFwUuids.keys(), QStringList{QStringLiteral("AA")});
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QCOMPARE(s.lastFwUuids.value(QStringLiteral("AA")),
                 (SessionSettings::CanTarget{QStringLiteral("BB"), 3}));
    }
};

QTEST_GUILESS_MAIN(TestSessionSettings)
#include "tst_sessionsettings.moc"
