// The ride logger against a scripted board: it starts a ride log when a
// controller connects, keeps the ride logs under their size cap without
// touching other files, holds its log through a short drop, tells vehicles
// apart, and refuses to start where it cannot or should not.

#include "fakeboard.h"
#include "testhome.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "logs/ridelogger.h"
#include "logs/rtlog.h"
#include "logs/rtlogformat.h"
#include "protocol/commandids.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A file of `size` bytes (sparse: nothing is written).
bool makeFile(const QString &path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

// The line keeps its newline, as RtLogFormat::headerLine() does. A file that cannot be opened
// gives an empty array, which then fails the comparison with the header.
QByteArray firstLine(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readLine() : QByteArray();
}

// One session with its logger, connected to its own scripted board.
struct Rig
{
    // Members are destroyed in reverse order, so the board, declared first, outlives the session
    // that is connected to it.
    FakeBoard board;
    RuxoInterface ruxo;
    // Borrowed from the session; nothing in the rig deletes it.
    RideLogger *logger = nullptr;
    // Status messages sorted by their isGood flag, in order of arrival, so a test can tell a
    // report from a complaint.
    QStringList goodStatus, badStatus;

    Rig()
    {
        ruxo.parameterSets()->configLoadLatest();
        ruxo.fwConfig()->loadParamsXml(QStringLiteral(":/res/config/fw.xml"));
        // The cast gives null unless the session's ride log is a RideLogger, so install() has to
        // run before a Rig is made.
        logger = qobject_cast<RideLogger *>(ruxo.rideLog());
        QObject::connect(&ruxo, &RuxoInterface::statusMessage, [this](const QString &msg, bool isGood) {
            (isGood ? goodStatus : badStatus) << msg;
        });
        // No phone position here: the log goes without.
        static_cast<RtLog *>(ruxo.rtLog())->setPositionSourceFactory([](QObject *) { return nullptr; });
        // The board listens from here on, as connect() asks it for its port.
        board.listen();
    }

    // Waits for fwRx() and not just for an open socket, so a true result means that the session
    // has heard from the controller. False means that this took more than 5 seconds.
    bool connect()
    {
        ruxo.connectTcp(QStringLiteral("127.0.0.1"), board.port());
        return QTest::qWaitFor([this] { return ruxo.fwRx(); }, 5000);
    }
    // Cuts the link and waits until the session has told of it.
    bool drop()
    {
        // The spy is set up before the cut, or a quick signal could be missed. Both conditions
        // below are needed: the state may already read as disconnected while the signal that
        // others act on is still to come.
        QSignalSpy linkChanges(&ruxo, &RuxoInterface::portConnectedChanged);
        board.dropConnection();
        return QTest::qWaitFor([&] { return !ruxo.isPortConnected() && !linkChanges.isEmpty(); }, 5000);
    }
    // Compares the beginning only, as several messages end in a file name or a path that the
    // caller does not know in full.
    bool hasStatus(const QStringList &list, const QString &start) const
    {
        return std::any_of(list.begin(), list.end(), [&](const QString &s) { return s.startsWith(start); });
    }
};

} // namespace

class TestRideLogger : public QObject
{
    Q_OBJECT

    QTemporaryDir mLogs;

    // init() removes this folder and does not make it again, so in a test that does not create it
    // either, the log has to.
    QString folderPath() const { return mLogs.filePath(QStringLiteral("logs")); }

private Q_SLOTS:
    void initTestCase()
    {
        // Both come before the first RuxoInterface is built, since the tests cast its rtLog() and
        // rideLog() to these two classes.
        RtLog::install();
        RideLogger::install();
    }

    void init()
    {
        QSettings settings;
        // Clearing drops what an earlier test stored, such as a cap of 10 MB or a folder that
        // cannot be made. The settings are written before a test builds its session, so a new
        // logger finds them in place.
        settings.clear();
        settings.setValue(QStringLiteral("path_rt_log"), folderPath());
        // With this on, a ride log starts by itself once a controller connects;
        // handLogIsLeftAlone() turns it off to get its own log in first.
        settings.setValue(QStringLiteral("rideLog/always"), true);
        QDir(folderPath()).removeRecursively();
    }

    void toRemove_data()
    {
        using Entries = QList<RideLogger::Entry>;
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("removed");
        // 15 MiB in three files, listed out of order, so the oldest has to be found by name and
        // not by position.
        const Entries old = {{"ride-3.csv", 4 * MiB}, {"ride-1.csv", 6 * MiB}, {"ride-2.csv", 5 * MiB}};
        // 15 + 1 is 16 MiB against a cap of 10. Without ride-1 and its 6 MiB the sum is exactly
        // 10, which is enough, so ride-2 stays.
        QTest::newRow("oldest goes until not above the cap")
            << (old + Entries{{"ride-9.csv", 1 * MiB}}) << "ride-9.csv" << QStringList{"ride-1.csv"};
        // 45 MiB in all, and the open log alone is three times the cap. The other three go, oldest
        // first, and the open one stays although its name sorts before theirs and the sum is still
        // 30.
        QTest::newRow("the open log is counted but never chosen")
            << (old + Entries{{"ride-0.csv", 30 * MiB}}) << "ride-0.csv"
            << QStringList{"ride-1.csv", "ride-2.csv", "ride-3.csv"};
        QTest::newRow("exactly the cap stays")
            << Entries{{"ride-1.csv", 5 * MiB}, {"ride-2.csv", 5 * MiB}} << QString() << QStringList{};
        // Of these only ride-2.csv is a ride log: its 9 MiB are under the cap. The prefix has to
        // match in case, unlike the extension in the next row.
        QTest::newRow("other names are neither counted nor deleted") << Entries{{"RIDE-1.csv", 50 * MiB},
                                                                                {"ride-1.txt", 50 * MiB},
                                                                                {"log-1.csv", 50 * MiB},
                                                                                {"ride-2.csv", 9 * MiB}}
                                                                     << QString() << QStringList{};
        // 12 MiB, so one has to go; the capitals in the extension neither protect the file nor
        // hide its size.
        QTest::newRow("the extension in any case")
            << Entries{{"ride-1.CSV", 6 * MiB}, {"ride-2.csv", 6 * MiB}} << QString()
            << QStringList{"ride-1.CSV"};
    }
    void toRemove()
    {
        QFETCH(QList<RideLogger::Entry>, entries);
        QFETCH(QString, current);
        QFETCH(QStringList, removed);
        QCOMPARE(RideLogger::toRemove(entries, 10 * MiB, current), removed);
    }

    void capIsClamped_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("kept");
        QTest::newRow("below") << 5 << 10;
        QTest::newRow("above") << 200000 << 100000;
        QTest::newRow("inside") << 750 << 750;
    }
    void capIsClamped()
    {
        QFETCH(int, given);
        QFETCH(int, kept);
        {
            // First through the setter: both the value in use and the one stored are the clamped
            // value. The block ends this session before the next one reads the settings.
            RuxoInterface ruxo;
            auto *logger = qobject_cast<RideLogger *>(ruxo.rideLog());
            logger->setCapMb(given == 750 ? 20 : 750); // a change either way
            logger->setCapMb(given);
            QCOMPARE(logger->capMb(), kept);
            QCOMPARE(QSettings().value(QStringLiteral("rideLog/capMb")).toInt(), kept);
        }
        // Then through the settings: a value out of range can already be stored there, so a new
        // logger has to clamp what it reads as well.
        QSettings().setValue(QStringLiteral("rideLog/capMb"), given);
        RuxoInterface ruxo;
        QCOMPARE(qobject_cast<RideLogger *>(ruxo.rideLog())->capMb(), kept);
    }

    // A new ride log holds the realtime log's header, and the old ride logs
    // over the cap go, oldest first, in the folder the setting names, also
    // when the setting is a URL of a folder with "#" and blanks in its name.
    void startsAndPrunes_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("asUrl");
        QTest::newRow("plain path") << "logs" << false;
        QTest::newRow("URL of Logs #1") << "Logs #1" << true;
    }
    void startsAndPrunes()
    {
        QFETCH(QString, folderName);
        QFETCH(bool, asUrl);
        const QString dir = mLogs.filePath(folderName);
        // init() clears the plain "logs" folder, so the other row's folder has to be emptied here.
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        QSettings().setValue(QStringLiteral("path_rt_log"),
                             asUrl ? QUrl::fromLocalFile(dir).toString() : dir);
        QSettings().setValue(QStringLiteral("rideLog/capMb"), 10);
        const QStringList kept = {"ride-2000-01-02_10-00-00.csv", "ride-2000-01-03_10-00-00.csv",
                                  "RIDE-x.csv", "ride-x.txt", "log-2000-01-01_10-00-00.csv"};
        // The ride logs come to 6 + 5 + 4 = 15 MiB against a cap of 10. Removing this oldest one
        // leaves 9 and room for the new log's header.
        QVERIFY(makeFile(dir + "/ride-2000-01-01_10-00-00.csv", 6 * MiB));
        QVERIFY(makeFile(dir + "/" + kept[0], 5 * MiB));
        QVERIFY(makeFile(dir + "/" + kept[1], 4 * MiB));
        // Files that are not ride logs, 20 MiB each: if one of them were counted, the younger ride
        // logs would be deleted too.
        for (int i = 2; i < kept.size(); ++i)
            QVERIFY(makeFile(dir + "/" + kept[i], 20 * MiB));

        Rig rig;
        QCOMPARE(rig.logger->folder(), dir);
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        QVERIFY(rig.connect());
        // wait() counts only a signal that arrives while it waits, so the logger has to start its
        // log after connect() has returned.
        QVERIFY(started.wait(3000));
        const QString name = started.first().at(0).toString();
        QVERIFY2(name.startsWith("ride-") && name.endsWith(".csv"), qPrintable(name));
        // The second argument tells a continued log from a new one: false here, true when the same
        // vehicle returns in dropAndReturn().
        QCOMPARE(started.first().at(1).toBool(), false);
        QVERIFY(rig.logger->active());
        QCOMPARE(rig.logger->status(), QStringLiteral("Ride log started: %1").arg(name));
        QVERIFY(rig.goodStatus.contains(QStringLiteral("Ride log started: %1").arg(name)));

        QVERIFY(rig.ruxo.rtLog()->isOpen());
        QCOMPARE(QFileInfo(rig.ruxo.rtLog()->filePath()).absolutePath(), QFileInfo(dir).canonicalFilePath());
        // The log is still open at this point, so the header has to be in the file already and not
        // in a buffer.
        QCOMPARE(firstLine(dir + "/" + name), RtLogFormat::headerLine());
        QVERIFY(!QFile::exists(dir + "/ride-2000-01-01_10-00-00.csv"));
        for (const QString &k : kept)
            QVERIFY2(QFile::exists(dir + "/" + k), qPrintable(k));
        // Nothing anywhere else: the folder is the one pruned and written.
        QVERIFY(!QFileInfo::exists(mLogs.filePath("Logs")));
    }

    // A drop pauses the log; the same controller back within the grace
    // period continues the same file; another controller closes it and
    // starts a new one.
    void dropAndReturn_data()
    {
        QTest::addColumn<bool>("sameVehicle");
        QTest::newRow("same vehicle") << true;
        QTest::newRow("another vehicle") << false;
    }
    void dropAndReturn()
    {
        QFETCH(bool, sameVehicle);
        Rig rig;
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        QSignalSpy closed(rig.logger, &RideLogger::logClosed);
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
        // takeFirst() empties the spy, so the next entry, and started.first() further down, belong
        // to the second connection.
        const QString name = started.takeFirst().at(0).toString();

        QVERIFY(rig.drop());
        QCOMPARE(rig.logger->status(), QStringLiteral("Ride log paused: not connected"));
        // A paused log is still active and its file still open; that is what lets the same vehicle
        // go on in it.
        QVERIFY(rig.logger->active());
        QVERIFY(rig.ruxo.rtLog()->isOpen());
        QVERIFY(closed.isEmpty());

        // Flipping bits gives a different id whatever the byte was. It is done while the link is
        // down, so the next connection meets another controller.
        if (!sameVehicle)
            rig.board.board().firmware.uuid[0] = char(rig.board.board().firmware.uuid[0] ^ 0x55);
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
        if (sameVehicle) {
            // The same file name again, marked as continued, and no close in between.
            QCOMPARE(started.first(), (QVariantList{name, true}));
            QVERIFY(closed.isEmpty());
            QCOMPARE(QFileInfo(rig.ruxo.rtLog()->filePath()).fileName(), name);
            QVERIFY(rig.hasStatus(rig.goodStatus, QStringLiteral("Ride log continues: %1").arg(name)));
        } else {
            // The old log closes once, with its reason, and the new one gets a name of its own
            // even when both begin within the same second.
            QCOMPARE(closed.size(), 1);
            QCOMPARE(closed.first(), (QVariantList{name, QStringLiteral("another vehicle")}));
            QCOMPARE(started.first().at(1).toBool(), false);
            const QString second = started.first().at(0).toString();
            QVERIFY(second != name);
            QCOMPARE(QFileInfo(rig.ruxo.rtLog()->filePath()).fileName(), second);
        }
    }

    // The grace period ends without the vehicle: the log is saved and the
    // next connection starts a new one.
    void vehicleDoesNotComeBack()
    {
        Rig rig;
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        QSignalSpy closed(rig.logger, &RideLogger::logClosed);
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
        const QString name = started.takeFirst().at(0).toString();
        QVERIFY(rig.drop());
        // Called directly in place of waiting for the grace period to run out.
        rig.logger->vehicleDidNotComeBack();
        QCOMPARE(closed.first(), (QVariantList{name, QStringLiteral("the vehicle did not come back")}));
        QVERIFY(!rig.ruxo.rtLog()->isOpen());
        QVERIFY(!rig.logger->active());
        QCOMPARE(rig.logger->status(), QStringLiteral("Ride log saved: %1").arg(name));
        // The same controller returns, but its log is already closed, so this start counts as a
        // new one.
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
        QCOMPARE(started.first().at(1).toBool(), false);
    }

    // The open log alone above the cap closes at the next prune, and the
    // logger holds until the link drops.
    void openLogOverTheCapCloses()
    {
        QSettings().setValue(QStringLiteral("rideLog/capMb"), 10);
        Rig rig;
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        QSignalSpy closed(rig.logger, &RideLogger::logClosed);
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
        const QString name = started.takeFirst().at(0).toString();
        // Grows the file behind the logger's back to 11 MiB, one more than the cap, without
        // logging that much.
        QVERIFY(QFile(rig.ruxo.rtLog()->filePath()).resize(11 * MiB));
        // Pruning does not choose the open log for deletion, so with nothing else in the folder
        // the way to stop its growth is to close it.
        rig.logger->prune();
        QCOMPARE(closed.first(), (QVariantList{name, QStringLiteral("it reached the size limit")}));
        QCOMPARE(rig.logger->status(), QStringLiteral("Ride log stopped: it reached the 10 MB limit"));
        QVERIFY(rig.badStatus.contains(rig.logger->status()));
        QVERIFY(QFile::exists(folderPath() + "/" + name)); // closed, not deleted
        // The link is still up and the logger enabled, so without the hold this tick could start
        // the next log at once.
        rig.logger->tick();
        QVERIFY(!rig.logger->active());
        QVERIFY(started.isEmpty());
    }

    // Unticking the logging box closes the realtime log: the logger reports
    // it closed by hand and starts nothing until the link drops once.
    void closedByHandHolds()
    {
        Rig rig;
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        QSignalSpy closed(rig.logger, &RideLogger::logClosed);
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
        const QString name = started.takeFirst().at(0).toString();
        // Closed through the realtime log, past the logger, which then gets a tick to find that
        // its log is gone.
        rig.ruxo.rtLog()->close();
        rig.logger->tick();
        QCOMPARE(closed.first(), (QVariantList{name, QStringLiteral("closed by hand")}));
        QCOMPARE(rig.logger->status(), QStringLiteral("Ride log saved"));
        // This second tick shows the hold: the log was closed on purpose, so a new one must not
        // appear while the link stays up.
        rig.logger->tick();
        QVERIFY(!rig.logger->active());
        QVERIFY(started.isEmpty());

        // The drop lifts the hold, and the next connection logs again.
        QVERIFY(rig.drop());
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
    }

    // A log started by hand is left alone: no ride log starts beside it,
    // and switching the logger off does not close it.
    void handLogIsLeftAlone()
    {
        // Off before the rig is built, so that connecting starts nothing and the log by hand is
        // the first one open.
        QSettings().setValue(QStringLiteral("rideLog/always"), false);
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.ruxo.rtLog()->openInFolder(folderPath(), QString()));
        const QString handLog = rig.ruxo.rtLog()->filePath();
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        rig.logger->setEnabled(true);
        // Gives a start that waits for the event loop the time to happen, before the tick asks for
        // one directly.
        QTest::qWait(50);
        rig.logger->tick();
        QVERIFY(started.isEmpty());
        // The logger may close a log it started itself; this one must stay open, in the same file.
        rig.logger->setEnabled(false);
        QVERIFY(rig.ruxo.rtLog()->isOpen());
        QCOMPARE(rig.ruxo.rtLog()->filePath(), handLog);
    }

    // Starts that cannot or should not happen report once and hold.
    void refusedStartsHold_data()
    {
        QTest::addColumn<bool>("folderBlocked");
        QTest::addColumn<QString>("status");
        QTest::newRow("disk nearly full") << false << "Ride log not started: the disk is nearly full";
        QTest::newRow("folder cannot be made") << true << "Ride log: could not make the folder ";
    }
    void refusedStartsHold()
    {
        QFETCH(bool, folderBlocked);
        QFETCH(QString, status);
        if (folderBlocked) {
            // A plain file in the place of a folder: no directory can be made below it, whatever
            // rights the test runs with.
            QVERIFY(makeFile(mLogs.filePath("blocker"), 1));
            QSettings().setValue(QStringLiteral("path_rt_log"), mLogs.filePath("blocker/logs"));
        }
        Rig rig;
        // Pretends that 100 MiB are free, so the outcome does not depend on the machine's disk.
        if (!folderBlocked)
            rig.logger->setFreeSpaceSource([](const QString &) { return 100 * MiB; });
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        QVERIFY(rig.connect());
        // The refusal comes some time after the connection, so it is polled for. Only the
        // beginning is compared, as a folder path follows in the second case.
        QTRY_VERIFY(rig.hasStatus(rig.badStatus, status));
        QVERIFY(rig.logger->status().startsWith(status));
        // Two more chances to start: a logger without the hold would repeat its complaint, and the
        // count below would pass 1.
        rig.logger->tick();
        rig.logger->tick();
        QCOMPARE(std::count_if(rig.badStatus.begin(), rig.badStatus.end(),
                               [&](const QString &s) { return s.startsWith(status); }),
                 1);
        QVERIFY(started.isEmpty());
        QVERIFY(!rig.ruxo.rtLog()->isOpen());
        // mLogs is shared by all tests and init() clears only the "logs" folder in it.
        QFile::remove(mLogs.filePath("blocker"));
    }

    // The logger asks for values only while nobody else's replies arrive.
    void pollsOnlyWhenNobodyElseDoes()
    {
        Rig rig;
        qint64 now = 1000;
        // The logger's time is the variable above and moves only when the test changes it, so the
        // limit can be met to the millisecond.
        rig.logger->setClock([&now] { return now; });
        QSignalSpy started(rig.logger, &RideLogger::logStarted);
        QVERIFY(rig.connect());
        QVERIFY(started.wait(3000));
        Commands *commands = rig.ruxo.commands();
        // Made after the connection, so the requests of the handshake are not among those counted.
        QSignalSpy sent(commands, &Commands::dataToSend);

        // A reply that the logger did not ask for, as if another part of the session were polling.
        Q_EMIT commands->valuesReceived(MC_VALUES(), 0xFFFFFFFF);
        // One millisecond short of the limit the reply still counts as fresh, so poll() stays
        // silent.
        now += RideLogger::repliesFreshMs - 1;
        rig.logger->poll();
        QCOMPARE(sent.size(), 0);

        // At exactly repliesFreshMs the reply is stale and the logger asks for itself.
        now += 1;
        rig.logger->poll();
        QList<int> ids;
        // The first byte of a packet is its command id. The cast keeps ids above 127 from turning
        // negative where char is signed.
        for (const QList<QVariant> &call : sent)
            ids << quint8(call.at(0).toByteArray().at(0));
        QCOMPARE(ids, (QList<int>{COMM_GET_VALUES_SETUP, COMM_GET_IMU_DATA, COMM_GET_VALUES}));
    }
};

int main(int argc, char **argv)
{
    // Declared before the application and the test, so it is ready before them and outlives both.
    // QTEST_GUILESS_MAIN leaves no place for it, hence the main() written out here.
    TestHome home(QStringLiteral("tst_ridelogger"));
    QCoreApplication app(argc, argv);
    TestRideLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ridelogger.moc"
