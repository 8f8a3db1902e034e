// The Rides, Health and Packages pages of the simple interface in the
// running application: the ride logs on the fake board's card and in a
// folder of this device, a ride's summary, the ride logger's switch; each
// controller's faults and throttle wiring from its terminal, and what
// Home's Health tile says of them; the board's package pages. Screenshots
// are saved in the build folder.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardcontent.h"
#include "fakeboardfiles.h"
#include "fakeboardterminal.h"
#include "fakeboardvehicle.h"
#include "qmlwarnings.h"
#include "setupvaluesreply.h"

#include "app/qmlui.h"
#include "app/utility.h"
#include "commands/commands.h"
#include "logs/loganalysismodel.h"
#include "logs/rtlogformat.h"
#include "protocol/commandids.h"
#include "session/devicecontent.h"
#include "session/ruxointerface.h"
#include "vehicle/controllerhealth.h"
#include "vehicle/healthcheck.h"
#include "vehicle/healthverdict.h"

#include <QDateTime>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

bool fromSimple(const QString &msg)
{
    return msg.contains(QLatin1String("qrc:/mobile/simple/"));
}

// The folder listings of the card, made from its files.
void listCard(FakeBoardFiles &card)
{
    card.pageSize = 3;
    for (auto it = card.files.cbegin(); it != card.files.cend(); ++it) {
        QString path = it.key();
        bool isDir = false;
        int size = int(it.value().size());
        while (path != QLatin1String("/")) {
            const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
            const QString parent = cut == 0 ? QStringLiteral("/") : path.left(cut);
            FILE_LIST_ENTRY entry;
            entry.name = path.mid(cut + 1);
            entry.isDir = isDir;
            entry.size = isDir ? 0 : size;
            QList<FILE_LIST_ENTRY> &listing = card.listings[parent];
            if (!listing.contains(entry))
                listing.append(entry);
            path = parent;
            isDir = true;
            size = 0;
        }
    }
}

// A ride of ten samples a second with no position fix: the speed up to
// 54.6 km/h, the battery current only below zero, a motor below freezing.
QByteArray ride()
{
    QByteArray out = RtLogFormat::headerLine();
    for (int i = 0; i < 200; ++i) {
        LOG_DATA s;
        s.valTime = 10 * 3600 * 1000 + i * 100;
        const double kmh = std::min(54.6, i * 1.2);
        s.setupValues.speed = kmh / 3.6;
        s.setupValues.tachometer_abs = i * 1.5;
        s.setupValues.tachometer = i * 1.5;
        s.setupValues.current_in = i < 100 ? -42.3 - i * 0.1 : -42.3;
        s.setupValues.watt_hours = i * 0.05;
        s.values.v_in = 48.0 - i * 0.01;
        s.values.temp_motor = i < 150 ? -5.0 - i * 0.01 : -5.0;
        s.values.temp_mos = 20.0;
        RtLogFormat::appendRow(out, s);
    }
    return out;
}

const QString faultLines = QStringLiteral(
    "Active fault: FAULT_CODE_NONE\nFault: FAULT_CODE_ABS_OVER_CURRENT\nCurrent: 123.4\nVoltage: 48.2\n"
    "RPM: 5000.4\nDuty: 0.453\n");

} // namespace

class TestSimpleRidesHealth : public QObject
{
    Q_OBJECT

    QmlUi *mUi = nullptr;
    AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    std::unique_ptr<FakeBoard> mBoard;
    std::unique_ptr<FakeBoardVehicle> mVehicle;
    QTemporaryDir mLogs;

    QQuickWindow *window() const { return mProbe.window(); }
    QQuickItem *page() const { return mProbe.simplePage(); }
    QQuickItem *in(const char *name) const { return page()->findChild<QQuickItem *>(QLatin1String(name)); }
    QString text(const char *name) const { return in(name)->property("text").toString(); }
    void click(QQuickItem *button) const
    {
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }

    void connectBoard()
    {
        QVERIFY(mBoard->listen());
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        QTRY_VERIFY(window()->property("connected").toBool());
    }
    // Health opened on a link to one controller with nothing recorded.
    void openHealthOfOneSoundController()
    {
        mVehicle->controller(-1, {});
        auto board = FakeTerminal::install(*mBoard, mBoard->board());
        board->scripts.insert(QStringLiteral("faults"),
                              {{QStringLiteral("Active fault: FAULT_CODE_NONE")}, 20, 0});
        connectBoard();
        open("health", "simpleHealth");
        QCOMPARE(shownTexts(page(), "statusLine"), {QStringLiteral("No motor faults")});
    }

    // Opens the page and waits until its blocking reads are done.
    void open(const char *name, const char *objectName)
    {
        QObject *sheet = mProbe.object("connectScreen");
        sheet->setProperty("opened", false);
        // Slid away whole, so the screenshots show the page, not the sheet.
        QTRY_VERIFY(sheet->property("y").toDouble() >= sheet->property("height").toDouble());
        window()->setProperty("page", QLatin1String(name));
        QTRY_VERIFY(page() && page()->objectName() == QLatin1String(objectName));
        waitIdle();
    }
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!page()->property("busy").toBool(), 20000); }
    void leave()
    {
        window()->setProperty("page", QStringLiteral("home"));
        QTRY_VERIFY(!page());
    }
    void saveShapes(const QString &name)
    {
        QVERIFY(mProbe.saveScreenshotShapes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    // The window at each size a page is looked at.
    void saveSizes(const QString &name)
    {
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    void save(const QString &name)
    {
        QTRY_VERIFY(!mProbe.object("connectVeil")->property("visible").toBool());
        QVERIFY(mProbe.saveScreenshot(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), name));
    }
    static QStringList shownTexts(QQuickItem *root, const char *name)
    {
        return AppWindowProbe::shownTexts(root, name);
    }
    static QList<QQuickItem *> shownItems(QQuickItem *root, const char *name)
    {
        return AppWindowProbe::shownItems(root, name);
    }
    // The list's rows once it has laid out its model: it makes them as they
    // come into view, on its next layout.
    QList<QQuickItem *> rideRowItems() const
    {
        QQuickItem *list = in("rideList");
        if (!list)
            return shownItems(page(), "rideRow");
        QMetaObject::invokeMethod(list, "forceLayout");
        return shownItems(list, "rideRow");
    }
    QStringList rideRows() const
    {
        QStringList texts;
        for (QQuickItem *item : rideRowItems())
            texts << item->property("text").toString();
        return texts;
    }
    QQuickItem *row(const QString &startingWith) const
    {
        for (QQuickItem *item : rideRowItems()) {
            if (item->property("text").toString().startsWith(startingWith))
                return item;
        }
        return nullptr;
    }
    QObject *rideLog() const { return mSession->rideLog(); }

    // Where noteTileText() writes, while set.
    QStringList *mTileTexts = nullptr;

public Q_SLOTS:
    // Notes each text Home's Health tile changes to.
    void noteTileText()
    {
        if (mTileTexts)
            *mTileTexts << mProbe.object("healthTile")->property("value").toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startSimplePages(mUi, mProbe));
        QmlWarnings::counts() = fromSimple;
        QmlWarnings::install();
        mSession = QmlUi::session();
        // A silent controller is given up on sooner than a rider would.
        const int health = qmlTypeId("Morvek.ruxo.controllerhealth", 1, 0, "ControllerHealth");
        auto *queries = mUi->engine()->singletonInstance<ControllerHealth *>(health);
        QVERIFY(queries);
        ControllerHealth::Timing timing;
        timing.firstLineMs = 600;
        timing.quietMs = 200;
        queries->setTiming(timing);
    }
    void init()
    {
        QmlWarnings::recorded().clear();
        mBoard = std::make_unique<FakeBoard>();
        mVehicle = std::make_unique<FakeBoardVehicle>(*mBoard, *mSession->mcConfig(), *mSession->appConfig());
    }
    void cleanup()
    {
        if (window()->property("page").toString() != QLatin1String("home"))
            leave();
        if (mSession->isPortConnected()) {
            mSession->disconnectPort();
            QTRY_VERIFY(!window()->property("connected").toBool());
        }
        rideLog()->setProperty("enabled", false);
        mVehicle.reset();
        mBoard.reset();
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() { delete mUi; }

    void ridesOnTheCard()
    {
        mVehicle->controller(-1, {});
        auto card = FakeBoardFiles::install(mBoard->board());
        card->files = {{"/a.csv", "not a ride log\n"},
                       {"/2024/b.csv", QByteArray(3000, 'x')},
                       {"/2024/06/c.CSV", ride()},
                       {"/2024/06/x/d.csv", ride()},
                       {"/notes.txt", "hello"}};
        listCard(*card);
        connectBoard();
        open("rides", "simpleRides");
        QCOMPARE(page()->property("source").toString(), QStringLiteral("lantern"));
        QStringList rows = rideRows();
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows.at(0).startsWith(QStringLiteral("c.CSV  ·  ")));
        QCOMPARE(rows.at(1), QStringLiteral("b.csv  ·  3 kB"));
        QCOMPARE(rows.at(2), QStringLiteral("a.csv  ·  0 kB"));
        QCOMPARE(text("ridesStatus"), QString());
        QCOMPARE(text("ridesBack"), QStringLiteral("Done"));
        saveShapes(QStringLiteral("simplerides-card.png"));
        saveSizes(QStringLiteral("simplerides-card.png"));

        // Opening reads it from the card, behind the veil.
        click(row(QStringLiteral("c.CSV")));
        QVERIFY(page()->property("busy").toBool());
        QCOMPARE(text("ridesStatus"), QStringLiteral("Reading c.CSV…"));
        waitIdle();
        QCOMPARE(page()->property("opened").toString(), QStringLiteral("c.CSV"));
        QCOMPARE(text("ridesTitle"), QStringLiteral("c.CSV"));
        QCOMPARE(text("ridesBack"), QStringLiteral("All Rides"));
        const QStringList figures = shownTexts(page(), "figure");
        QVERIFY2(figures.first().startsWith(QStringLiteral("Time: 00:00:19")), qPrintable(figures.join('|')));
        QVERIFY(!figures.join('|').contains(QStringLiteral("Distance by GPS")));
        const QStringList peaks = shownTexts(page(), "peak");
        QVERIFY2(peaks.contains(QStringLiteral("Top speed: 55 km/h")), qPrintable(peaks.join('|')));
        QVERIFY(peaks.contains(QStringLiteral("Most battery current: 42.3 A")));
        QVERIFY(peaks.contains(QStringLiteral("Most braking current: 52.2 A")));
        QVERIFY(peaks.contains(QStringLiteral("Hottest motor: -5 °C")));
        QVERIFY(!shownTexts(page(), "sprint").isEmpty());
        saveShapes(QStringLiteral("simplerides-summary.png"));
        saveSizes(QStringLiteral("simplerides-summary.png"));

        // "All figures" shows every statistics row.
        click(in("allFigures"));
        in("allFigures")->setProperty("checked", true);
        QMetaObject::invokeMethod(in("allFigures"), "toggled");
        QCOMPARE(shownTexts(page(), "figure").size(), page()->property("allRows").toList().size());
        QVERIFY(shownTexts(page(), "figure").size() > figures.size());

        // Back to the list; a file that is no ride log shows the model's error.
        click(in("ridesBack"));
        QCOMPARE(page()->property("opened").toString(), QString());
        click(row(QStringLiteral("a.csv")));
        waitIdle();
        QCOMPARE(page()->property("opened").toString(), QString());
        QVERIFY(!text("ridesStatus").isEmpty());
        QCOMPARE(text("ridesStatus"),
                 page()->findChild<QObject *>(QStringLiteral("rideModel"))->property("error").toString());
    }

    void ridesOnAnEmptyCard()
    {
        mVehicle->controller(-1, {});
        auto card = FakeBoardFiles::install(mBoard->board());
        card->files = {{"/notes.txt", "hello"}};
        listCard(*card);
        connectBoard();
        open("rides", "simpleRides");
        QVERIFY(rideRows().isEmpty());
        QCOMPARE(text("ridesStatus"), QStringLiteral("No ride logs on the card"));
    }

    // A card whose listing goes unanswered is not an empty card; one of two
    // folders unanswered still shows what the other holds.
    void ridesOnACardThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("silentFolder");
        QTest::addColumn<int>("rows");
        QTest::newRow("the card") << "/" << 0;
        QTest::newRow("one folder") << "/2024" << 1;
    }
    void ridesOnACardThatDoesNotAnswer()
    {
        QFETCH(QString, silentFolder);
        QFETCH(int, rows);
        mVehicle->controller(-1, {});
        auto card = FakeBoardFiles::install(mBoard->board());
        card->files = {{"/2024/b.csv", ride()}, {"/2025/c.csv", ride()}};
        listCard(*card);
        Commands *commands = mSession->commands();
        card->alter = [silentFolder, commands](const QByteArray &request, const FakeBoard::Reply &answer) {
            // A list request: the id, then the folder's path.
            if (quint8(request.at(0)) == COMM_FILE_LIST &&
                request.mid(1).startsWith(silentFolder.toUtf8() + '\0')) {
                QTimer::singleShot(0, commands, &Commands::expireWait);
                return FakeBoard::Reply();
            }
            return answer;
        };
        connectBoard();
        open("rides", "simpleRides");
        QCOMPARE(rideRows().size(), rows);
        QCOMPARE(text("ridesStatus"), QStringLiteral("Could not read the card"));
        if (rows == 0)
            saveShapes(QStringLiteral("simplerides-noanswer.png"));
    }

    // A card listing more than is read: the first thousand entries are
    // listed, newest first, and the page says the list is cut.
    void ridesOnACardListingTooMuch()
    {
        mVehicle->controller(-1, {});
        auto card = FakeBoardFiles::install(mBoard->board());
        card->pageSize = 300;
        for (int i = 0; i < 1500; ++i)
            card->listings[QStringLiteral("/")].append({FakeBoardFiles::endlessName(i), false, 30000});
        connectBoard();
        open("rides", "simpleRides");
        QCOMPARE(
            text("ridesStatus"),
            QStringLiteral("The card lists more entries than can be shown: only the first 1000 were read."));
        QCOMPARE(page()->property("lantern").toList().size(), 1000);
        QVERIFY(rideRows().first().startsWith(FakeBoardFiles::endlessName(999)));
        QCOMPARE(mBoard->receivedCount(COMM_FILE_LIST), 4);
        saveSizes(QStringLiteral("simplerides-cut.png"));
    }

    // A file the board announces larger than is read is refused on its first
    // reply, with the reason on the page and nothing opened.
    void ridesOnACardAFileTooLargeIsRefused()
    {
        mVehicle->controller(-1, {});
        auto card = FakeBoardFiles::install(mBoard->board());
        card->files = {{"/a.csv", ride()}, {"/big.csv", "announced larger"}};
        listCard(*card);
        // Were it read, the board would fall silent after five replies.
        card->inflated[QStringLiteral("/big.csv")] = {0x7fffffff, 1, 9900, 5};
        connectBoard();
        open("rides", "simpleRides");
        QCOMPARE(rideRows().size(), 2);

        click(row(QStringLiteral("big.csv")));
        waitIdle();
        QCOMPARE(page()->property("opened").toString(), QString());
        QCOMPARE(text("ridesStatus"),
                 QStringLiteral("big.csv is too large to read: the board gives its size as "
                                "2048 MB, and at most 64 MB are read from a board."));
        QCOMPARE(mBoard->receivedCount(COMM_FILE_READ), 1);
        saveSizes(QStringLiteral("simplerides-toolarge.png"));
    }

    // The veil's Cancel ends a read of the card before its next chunk, and a
    // walk of the card before its next folder: the list says "Cancelled".
    void ridesReadAndListingCanBeCancelled()
    {
        mVehicle->controller(-1, {});
        auto card = FakeBoardFiles::install(mBoard->board());
        card->files = {{"/2024/a.csv", ride()}, {"/2025/b.csv", ride()}, {"/2026/c.csv", ride()}};
        listCard(*card);
        connectBoard();
        open("rides", "simpleRides");
        QCOMPARE(rideRows().size(), 3);

        // The first chunk shows the veil with its Cancel, at each size; the
        // tap comes from inside the read, as a finger's would.
        Commands *commands = mSession->commands();
        bool shot = false;
        const auto tap = connect(commands, &Commands::fileProgress, this, [&](int done) {
            if (done == 0 || shot)
                return;
            shot = true;
            QVERIFY(in("ridesCancel") && in("ridesCancel")->isVisible());
            QCOMPARE(text("busyText"), QStringLiteral("Reading c.csv…"));
            saveSizes(QStringLiteral("simplerides-reading.png"));
            click(in("ridesCancel"));
        });
        const int readsBefore = mBoard->receivedCount(COMM_FILE_READ);
        click(row(QStringLiteral("c.csv")));
        waitIdle();
        disconnect(tap);
        QVERIFY(shot);
        QCOMPARE(page()->property("opened").toString(), QString());
        QCOMPARE(text("ridesStatus"), QStringLiteral("Cancelled"));
        QVERIFY(mBoard->receivedCount(COMM_FILE_READ) - readsBefore < 5);

        // Cancel while the first folder is listed: the others are not asked.
        card->alter = [&](const QByteArray &request, const FakeBoard::Reply &answer) {
            if (quint8(request.at(0)) == COMM_FILE_LIST &&
                request.mid(1).startsWith(QByteArray("/2024\0", 6)))
                QTimer::singleShot(0, this, [this] { click(in("ridesCancel")); });
            return answer;
        };
        const int listsBefore = mBoard->receivedCount(COMM_FILE_LIST);
        click(in("onLantern"));
        waitIdle();
        QCOMPARE(text("ridesStatus"), QStringLiteral("Cancelled"));
        QCOMPARE(mBoard->receivedCount(COMM_FILE_LIST) - listsBefore, 2); // "/" and "/2024"
        // What came before the cancel is shown.
        QCOMPARE(rideRows().size(), 1);
        QVERIFY(rideRows().first().startsWith(QStringLiteral("a.csv")));
    }

    void ridesOnThisDevice()
    {
        // The ride logger's folder, whose name a URL would misread.
        const QString folder = mLogs.filePath(QStringLiteral("r#1 %20"));
        QVERIFY(QDir().mkpath(folder));
        const QDateTime now = QDateTime::currentDateTime();
        const QList<std::pair<QString, int>> files = {
            {"ride-old.csv", -600}, {"ride-new.csv", -5}, {"x.txt", 0}};
        for (const auto &[name, age] : files) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ride());
            file.close();
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addSecs(age), QFileDevice::FileModificationTime));
        }
        QSettings().setValue(QStringLiteral("path_rt_log"), folder);
        QSettings().remove(QStringLiteral("simpleRides/folder"));

        open("rides", "simpleRides");
        QCOMPARE(page()->property("source").toString(), QStringLiteral("device"));
        const QStringList rows = rideRows();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.at(0).startsWith(QStringLiteral("ride-new.csv")));
        QVERIFY(rows.at(1).startsWith(QStringLiteral("ride-old.csv")));
        QCOMPARE(text("chooseFolder"), QStringLiteral("Choose the Folder"));

        // The ride logger's switch and space.
        QVERIFY(!in("rideSpace")->isVisible());
        QCOMPARE(
            text("recordNote"),
            QStringLiteral(
                "Saves a log on this device each time you connect to your vehicle, until you disconnect."));
        in("recordRides")->setProperty("checked", true);
        QVERIFY(QMetaObject::invokeMethod(in("recordRides"), "toggled"));
        QVERIFY(rideLog()->property("enabled").toBool());
        QVERIFY(text("recordNote")
                    .endsWith(QStringLiteral(
                        "A log is saved on this device each time you connect to your vehicle.")));
        QTRY_VERIFY(in("rideSpace")->isVisible());
        QCOMPARE(in("rideSpace")->property("from").toInt(), 10);
        QCOMPARE(in("rideSpace")->property("to").toInt(), 100000);
        QCOMPARE(in("rideSpace")->property("stepSize").toInt(), 50);
        rideLog()->setProperty("capMb", 700);
        QCOMPARE(in("rideSpace")->property("value").toInt(), 700);
        QVERIFY(QMetaObject::invokeMethod(in("rideSpace"), "increase"));
        QVERIFY(QMetaObject::invokeMethod(in("rideSpace"), "valueModified"));
        QCOMPARE(rideLog()->property("capMb").toInt(), 750);

        // A ride the logger starts shows in the list at once.
        QFile recording(folder + QStringLiteral("/ride-now.csv"));
        QVERIFY(recording.open(QIODevice::WriteOnly));
        recording.write(ride());
        recording.close();
        QVERIFY(QMetaObject::invokeMethod(
            rideLog(), "logStarted", Q_ARG(QString, QStringLiteral("ride-now.csv")), Q_ARG(bool, false)));
        QCOMPARE(rideRows().size(), 3);
        QVERIFY(rideRows().first().startsWith(QStringLiteral("ride-now.csv")));
        QVERIFY(QFile::remove(recording.fileName()));
        QVERIFY(QMetaObject::invokeMethod(rideLog(), "logClosed",
                                          Q_ARG(QString, QStringLiteral("ride-now.csv")),
                                          Q_ARG(QString, QString())));
        QCOMPARE(rideRows().size(), 2);

        // The two list buttons keep their places whichever is chosen.
        const double deviceX = in("onDevice")->x();
        QVERIFY(qAbs(in("onLantern")->width() - in("onDevice")->width()) <= 1); // halves, to the pixel
        save(QStringLiteral("simplerides-device.png"));

        // Opening one reads the file on a worker, behind the veil: the
        // window goes on drawing meanwhile.
        auto *model = page()->findChild<LogAnalysisModel *>(QStringLiteral("rideModel"));
        QVERIFY(model);
        QList<bool> opening;
        auto watch =
            connect(model, &LogAnalysisModel::openingChanged, this, [&] { opening << model->opening(); });
        click(row(QStringLiteral("ride-new.csv")));
        QVERIFY(page()->property("busy").toBool());
        waitIdle();
        QCOMPARE(opening, (QList<bool>{true, false}));
        QCOMPARE(page()->property("opened").toString(), QStringLiteral("ride-new.csv"));
        QVERIFY(!shownTexts(page(), "peak").isEmpty());

        // The veil's Cancel ends an open: the list stays, and says so.
        click(in("ridesBack"));
        opening.clear();
        const auto tapCancel = connect(model, &LogAnalysisModel::openingChanged, this, [&] {
            if (model->opening())
                click(in("ridesCancel"));
        });
        click(row(QStringLiteral("ride-old.csv")));
        waitIdle();
        disconnect(tapCancel);
        disconnect(watch);
        QCOMPARE(opening.value(0, false), true);
        QCOMPARE(page()->property("opened").toString(), QString());
        QCOMPARE(text("ridesStatus"), QStringLiteral("Cancelled"));

        // The veil follows the log's open itself, however it began: it
        // cannot be left up, or down, by a step the page missed.
        QVERIFY(!page()->property("busy").toBool());
        model->openFileAsync(folder + QStringLiteral("/ride-old.csv"));
        QVERIFY(model->opening());
        QVERIFY(page()->property("busy").toBool());
        QVERIFY(in("busyVeil")->isVisible());
        QTRY_VERIFY(!model->opening());
        QVERIFY(!page()->property("busy").toBool());

        // "On the Lantern" without a link.
        click(in("onLantern"));
        QCOMPARE(page()->property("source").toString(), QStringLiteral("lantern"));
        QCOMPARE(text("ridesStatus"), QStringLiteral("Not connected"));
        QTest::qWait(50); // a frame, for the layout to follow the bold label
        QCOMPARE(in("onDevice")->x(), deviceX);
        QVERIFY(qAbs(in("onLantern")->width() - in("onDevice")->width()) <= 1); // halves, to the pixel
        QVERIFY(rideRows().isEmpty());

        // The folder dialog's choice lists that folder.
        const QString other = mLogs.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other));
        QFile(folder + QStringLiteral("/ride-old.csv")).copy(other + QStringLiteral("/picked.csv"));
        click(in("onDevice"));
        QVERIFY(
            QMetaObject::invokeMethod(page(), "folderChosen", Q_ARG(QVariant, QUrl::fromLocalFile(other))));
        QCOMPARE(rideRows().size(), 1);
        QVERIFY(rideRows().first().startsWith(QStringLiteral("picked.csv")));
        QCOMPARE(text("chooseFolder"), QStringLiteral("Change Folder"));
        QSettings().remove(QStringLiteral("simpleRides/folder"));
    }

    // The source buttons stay where they are when the other is chosen and a
    // status line comes or goes with it (it once pushed them 32 px down), at
    // each window size.
    void ridesSourceButtonsKeepTheirPlaces_data() { AppWindowProbe::addWindowSizeRows(); }
    void ridesSourceButtonsKeepTheirPlaces()
    {
        QFETCH(QSize, size);
        const QSize before = window()->size();
        QVERIFY(AppWindowProbe::resizeWindow(window(), size));
        open("rides", "simpleRides");
        QCOMPARE(page()->property("source").toString(), QStringLiteral("device"));
        QCOMPARE(text("ridesStatus"), QString());
        const QRectF lanternAt = AppWindowProbe::sceneRect(in("onLantern"));
        const QRectF deviceAt = AppWindowProbe::sceneRect(in("onDevice"));
        const QRectF listAt = AppWindowProbe::sceneRect(in("rideList"));

        // Not connected: "On the Lantern" shows a status line; the layout
        // has followed once the list has moved down for it.
        click(in("onLantern"));
        QCOMPARE(text("ridesStatus"), QStringLiteral("Not connected"));
        QTRY_VERIFY(in("ridesStatus")->isVisible());
        QTRY_VERIFY(AppWindowProbe::sceneRect(in("rideList")).top() > listAt.top());
        QCOMPARE(AppWindowProbe::sceneRect(in("onLantern")), lanternAt);
        QCOMPARE(AppWindowProbe::sceneRect(in("onDevice")), deviceAt);
        // Back, and the status goes: the list takes its place again.
        click(in("onDevice"));
        QTRY_COMPARE(AppWindowProbe::sceneRect(in("rideList")), listAt);
        QCOMPARE(AppWindowProbe::sceneRect(in("onLantern")), lanternAt);
        QCOMPARE(AppWindowProbe::sceneRect(in("onDevice")), deviceAt);
        QVERIFY(AppWindowProbe::resizeWindow(window(), before));
    }

    void health()
    {
        mVehicle->controller(-1, {});
        mVehicle->controller(12, {});
        mVehicle->controller(13, {});
        auto board = FakeTerminal::install(*mBoard, mBoard->board());
        board->scripts.insert(QStringLiteral("faults"), {faultLines.split('\n', Qt::SkipEmptyParts), 20, 10});
        board->scripts.insert(
            QStringLiteral("throttle_status"),
            {{QStringLiteral("throttle held 1 0.10 0.80 4.20 0.84 4.12 1 0 0 1 2.0")}, 20, 0});
        auto node = FakeTerminal::install(*mBoard, mBoard->canNode(12));
        node->scripts.insert(QStringLiteral("faults"), {{QStringLiteral("Active fault: FAULT_CODE_NONE"),
                                                         QStringLiteral("Fault: FAULT_CODE_RESOLVER_LOS")},
                                                        20,
                                                        10});
        node->scripts.insert(QStringLiteral("throttle_status"),
                             {{QStringLiteral("throttle ok 0 2.00 0.80 4.20 0.84 4.12 0 0 0 0 -1")}, 20, 0});
        FakeTerminal::install(*mBoard, mBoard->canNode(13)); // says nothing
        connectBoard();
        open("health", "simpleHealth");

        const QList<QQuickItem *> groups = shownItems(page(), "controllerGroup");
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups.at(0)->property("title").toString(), QStringLiteral("This controller"));
        QCOMPARE(shownTexts(groups.at(0), "statusLine"),
                 {QStringLiteral("No motor fault now; one since power-up")});
        QCOMPARE(shownTexts(groups.at(0), "faultMeaning"),
                 {QStringLiteral("The motor current spiked past the absolute limit.")});
        QCOMPARE(shownTexts(groups.at(0), "faultAdvice"),
                 {QStringLiteral(
                     "A sudden brake or speed change, settings from a bad detection, or a motor wire "
                     "problem; run the motor detection again.\nAt the time: 123.4 A, 48.2 V, 5000 ERPM, "
                     "duty 0.45")});
        QCOMPARE(shownTexts(groups.at(0), "throttleHeadline"), {QStringLiteral("Throttle held off now")});
        QVERIFY(shownTexts(groups.at(0), "throttleDetail")
                    .first()
                    .startsWith(QStringLiteral("The throttle signal dropped below its lowest.")));

        QCOMPARE(groups.at(1)->property("title").toString(), QStringLiteral("CAN 12"));
        QCOMPARE(shownTexts(groups.at(1), "faultMeaning"), {QStringLiteral("resolver los")});
        QCOMPARE(shownTexts(groups.at(1), "faultAdvice"), {QStringLiteral("See Advanced for the details.")});
        QCOMPARE(shownTexts(groups.at(1), "throttleHeadline"), {QStringLiteral("Throttle wiring OK")});
        QCOMPARE(shownTexts(groups.at(1), "throttleDetail"),
                 {QStringLiteral("It has read 0.84 to 4.12 V, inside 0.80 to 4.20 V.")});

        // A controller that prints nothing was not heard: that is not a
        // controller without faults, and the summary does not say all is well.
        QCOMPARE(groups.at(2)->property("title").toString(), QStringLiteral("CAN 13"));
        QCOMPARE(shownTexts(groups.at(2), "statusLine"), {QStringLiteral("CAN 13 did not answer")});
        QVERIFY(shownTexts(groups.at(2), "throttleHeadline").isEmpty());
        QVERIFY(shownTexts(groups.at(2), "faultMeaning").isEmpty());
        QCOMPARE(text("healthSummary"),
                 QStringLiteral("1 of 3 controllers did not answer: their health is not known."));
        saveShapes(QStringLiteral("simplehealth.png"));

        // Checking again asks every controller again, saying whom it asks;
        // the shell keeps the page meanwhile.
        auto *check = mUi->engine()->singletonInstance<HealthCheck *>(
            qmlTypeId("Morvek.ruxo.healthcheck", 1, 0, "HealthCheck"));
        QVERIFY(check);
        QStringList lines;
        const auto askingLine =
            connect(check, &HealthCheck::askingChanged, this, [&] { lines << text("askingLine"); });
        const int asked = board->received.count(QStringLiteral("faults"));
        click(in("checkAgain"));
        QVERIFY(page()->property("busy").toBool());
        QVERIFY(window()->property("pageBusy").toBool());
        QVERIFY(in("cancelCheck")->isVisible());
        QCOMPARE(text("askingLine"), QStringLiteral("Looking for the controllers…"));
        waitIdle();
        QCOMPARE(board->received.count(QStringLiteral("faults")), asked + 1);
        QCOMPARE(lines, QStringList({"Asking This controller…", "Asking CAN 12…", "Asking CAN 13…",
                                     "Looking for the controllers…"}));
        QVERIFY(!in("cancelCheck")->isVisible());
        disconnect(askingLine);

        // Cancel while a silent controller is being asked (from inside the
        // wait, as a tap would come): the round ends at once with what was
        // heard, and the page can be left.
        const auto tap = connect(check, &HealthCheck::askingChanged, this, [&] {
            if (check->asking() == QLatin1String("CAN 13"))
                QTimer::singleShot(100, this, [&] { click(in("cancelCheck")); });
        });
        click(in("checkAgain"));
        waitIdle();
        disconnect(tap);
        QVERIFY(!window()->property("pageBusy").toBool());
        QCOMPARE(shownItems(page(), "controllerGroup").size(), 2);
        QCOMPARE(text("healthSummary"), QStringLiteral("Cancelled before every controller was asked."));
    }

    // Every controller answers with nothing recorded: then, and only then,
    // the summary calls the vehicle well.
    void healthAllHeard()
    {
        openHealthOfOneSoundController();
        QCOMPARE(text("healthSummary"), QStringLiteral("Every controller answered; none is faulted now."));
    }

    void healthNotConnected()
    {
        open("health", "simpleHealth");
        QVERIFY(page()->property("report").toList().isEmpty());
        QCOMPARE(text("healthEmpty"), QStringLiteral("Not connected"));
    }

    // The page left open while the link goes and comes back asks the
    // controllers of the new link by itself.
    void healthFollowsTheLink()
    {
        openHealthOfOneSoundController();
        mSession->disconnectPort();
        QTRY_COMPARE(text("healthEmpty"), QStringLiteral("Not connected"));
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        QTRY_COMPARE(shownTexts(page(), "statusLine"), QStringList{QStringLiteral("No motor faults")});
    }

    // A controller of the vehicle that answers nothing now is not dropped
    // from the round: it is named, and the summary does not call the
    // vehicle well.
    void healthOfAControllerThatFellSilent()
    {
        for (int node : {-1, 12, 13}) {
            mVehicle->controller(node, {});
            auto terminal =
                FakeTerminal::install(*mBoard, node < 0 ? mBoard->board() : mBoard->canNode(node));
            terminal->scripts.insert(QStringLiteral("faults"),
                                     {{QStringLiteral("Active fault: FAULT_CODE_NONE")}, 20, 0});
        }
        connectBoard();
        open("health", "simpleHealth");
        QCOMPARE(text("healthSummary"), QStringLiteral("Every controller answered; none is faulted now."));

        mVehicle->fallSilent(13);
        click(in("checkAgain"));
        waitIdle();
        const QList<QQuickItem *> groups = shownItems(page(), "controllerGroup");
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups.at(2)->property("title").toString(), QStringLiteral("CAN 13"));
        QCOMPARE(shownTexts(groups.at(2), "statusLine"), {QStringLiteral("CAN 13 did not answer")});
        QCOMPARE(shownTexts(groups.at(1), "statusLine"), {QStringLiteral("No motor faults")});
        QCOMPARE(text("healthSummary"),
                 QStringLiteral("1 of 3 controllers did not answer: their health is not known."));
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simplehealth-silent.png")));
    }

    // Home's Health tile says "No faults" only from fresh values, and not
    // while the last health round left a controller unheard (nor while a
    // new round is under way): without a link it says so, without values
    // (or after they stop) it is not known; a link lost and back starts over.
    void homeHealthTile()
    {
        QObject *tile = mProbe.object("healthTile");
        const auto shown = [tile] { return tile->property("value").toString(); };
        auto *verdict = mUi->engine()->singletonInstance<HealthVerdict *>(
            qmlTypeId("Morvek.ruxo.healthverdict", 1, 0, "HealthVerdict"));
        QVERIFY(verdict);
        qint64 nowMs = 1000000;
        verdict->setClock([&nowMs] { return nowMs; });
        const auto realClock = qScopeGuard([verdict] { verdict->setClock({}); });
        auto *check = mUi->engine()->singletonInstance<HealthCheck *>(
            qmlTypeId("Morvek.ruxo.healthcheck", 1, 0, "HealthCheck"));
        QVERIFY(check);

        QCOMPARE(shown(), QStringLiteral("Not connected"));
        QVERIFY(!tile->property("warn").toBool());
        QObject *sheet = mProbe.object("connectScreen");
        sheet->setProperty("opened", false);
        QTRY_VERIFY(sheet->property("y").toDouble() >= sheet->property("height").toDouble());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simplehome-health-notconnected.png")));

        // Linked, before any values: not known. Then the controller answers
        // its values (which, before any health round, are all there is to
        // go by), but not its terminal.
        mVehicle->controller(-1, {});
        QSignalSpy valuesCame(mSession->commands(), &Commands::valuesSetupReceived);
        connectBoard();
        QCOMPARE(shown(), QStringLiteral("Not known"));
        QVERIFY(valuesCame.isEmpty());
        SETUP_VALUES values;
        values.num_ruxos = 1;
        mBoard->board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(values));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("No faults"), 5000);
        open("health", "simpleHealth");
        QCOMPARE(text("healthSummary"),
                 QStringLiteral("1 of 1 controllers did not answer: their health is not known."));
        leave();
        valuesCame.clear();
        QTRY_VERIFY(!valuesCame.isEmpty());
        QCOMPARE(shown(), QStringLiteral("Not known"));
        sheet->setProperty("opened", false);
        QTRY_VERIFY(sheet->property("y").toDouble() >= sheet->property("height").toDouble());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simplehome-health-unheard.png")));

        // A new round clears its report, but has heard nobody yet: the
        // tile keeps what the last round found.
        check->start();
        QVERIFY(check->running());
        QCOMPARE(check->unheard(), 0);
        QCOMPARE(shown(), QStringLiteral("Not known"));
        QTRY_VERIFY(!check->running());
        QCOMPARE(shown(), QStringLiteral("Not known"));

        // Every controller heard, none faulted: now, and only now.
        auto terminal = FakeTerminal::install(*mBoard, mBoard->board());
        terminal->scripts.insert(QStringLiteral("faults"),
                                 {{QStringLiteral("Active fault: FAULT_CODE_NONE")}, 20, 0});
        open("health", "simpleHealth");
        leave();
        QTRY_COMPARE(shown(), QStringLiteral("No faults"));
        QVERIFY(!tile->property("warn").toBool());

        // A fault in the values is shown, and warns.
        values.fault_code = FAULT_CODE_ABS_OVER_CURRENT;
        mBoard->board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(values));
        QTRY_COMPARE(shown(), QStringLiteral("ABS_OVER_CURRENT"));
        QVERIFY(tile->property("warn").toBool());
        QCOMPARE(tile->property("color").value<QColor>(),
                 QColor(Utility::getAppHexColor(QStringLiteral("red"))));
        sheet->setProperty("opened", false);
        QTRY_VERIFY(sheet->property("y").toDouble() >= sheet->property("height").toDouble());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simplehome-health-fault.png")));
        values.fault_code = FAULT_CODE_NONE;
        mBoard->board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(values));
        QTRY_COMPARE(shown(), QStringLiteral("No faults"));

        // The values stop: the tile no longer vouches for them. The shell
        // asks again only once the last request was answered, so once one
        // has come after the silence, no answer is on its way.
        mBoard->board().silence(COMM_GET_VALUES_SETUP);
        const int asked = mBoard->receivedCount(COMM_GET_VALUES_SETUP);
        QTRY_VERIFY(mBoard->receivedCount(COMM_GET_VALUES_SETUP) > asked);
        nowMs += HealthVerdict::freshMs;
        QVERIFY(QMetaObject::invokeMethod(verdict->staleTimer(), "timeout", Qt::DirectConnection));
        QCOMPARE(shown(), QStringLiteral("Not known"));

        // The link goes, and comes back: nothing from before is vouched for
        // until the values come again.
        mBoard->board().answer(COMM_GET_VALUES_SETUP, setupValuesReply(values));
        mSession->disconnectPort();
        QTRY_COMPARE(shown(), QStringLiteral("Not connected"));
        QVERIFY(!tile->property("warn").toBool());
        // The last figures of the link are not shown as the vehicle's.
        for (const char *figure : {"batteryTile", "powerTile"})
            QCOMPARE(mProbe.object(figure)->property("value").toString(), QStringLiteral("-"));
        sheet->setProperty("opened", false);
        QTRY_VERIFY(sheet->property("y").toDouble() >= sheet->property("height").toDouble());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simplehome-health-linklost.png")));
        QStringList said;
        const auto saying = connect(tile, SIGNAL(valueChanged()), this, SLOT(noteTileText()));
        mTileTexts = &said;
        mSession->connectTcp(QStringLiteral("127.0.0.1"), mBoard->port());
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
        QTRY_COMPARE(shown(), QStringLiteral("No faults"));
        disconnect(saying);
        mTileTexts = nullptr;
        QCOMPARE(said, QStringList({"Not known", "No faults"}));
        sheet->setProperty("opened", false);
        QTRY_VERIFY(sheet->property("y").toDouble() >= sheet->property("height").toDouble());
        QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                           QStringLiteral("simplehome-health-linkback.png")));
    }

    // "start" with nothing connected says why instead of lighting its dot;
    // on a low, wide window every small graph keeps room to draw.
    void dynoWithoutALink()
    {
        open("dyno", "simpleDyno");
        QVERIFY(QMetaObject::invokeMethod(page(), "toggleRun"));
        QVERIFY(!page()->property("running").toBool());
        QCOMPARE(in("dynoRunBox")->property("title").toString(), QStringLiteral("run"));
        QCOMPARE(text("dynoRunText"),
                 QStringLiteral("Not connected: connect to the controller to record a run"));

        const QSize size = window()->size();
        window()->resize(850, 450);
        QTRY_COMPARE(window()->size(), QSize(850, 450));
        for (QQuickItem *box : shownItems(page(), "dynoPowerBox") + shownItems(page(), "dynoBox_phase") +
                                   shownItems(page(), "dynoBox_motor")) {
            QVERIFY2(box->height() >= 60, qPrintable(box->objectName() + QString::number(box->height())));
            const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
            QVERIFY(QRectF(QPointF(0, 0), window()->size()).contains(shown));
        }
        save(QStringLiteral("simpledyno-850x450.png"));
        window()->resize(size);
    }

    void packages()
    {
        open("packages", "simplePackages");
        QCOMPARE(text("noPackages"), QStringLiteral("No package on the board has a page of its own."));
        QVERIFY(in("noPackages")->isVisible());
        QCOMPARE(text("packagesBack"), QStringLiteral("‹ Home"));

        page()->setProperty(
            "sources",
            QStringList{
                QStringLiteral("import QtQuick\nItem {}\n"),
                QStringLiteral(
                    "import QtQuick\nimport QtQuick.Controls\nItem {\n property string tabTitle: \"Lights\"\n"
                    " Label { anchors.centerIn: parent; text: \"Headlight on\"; font.pixelSize: 28 }\n}\n")});
        QCOMPARE(shownTexts(page(), "packageRow"), QStringList({"Package 1", "Package 2"}));
        QVERIFY(!in("noPackages")->isVisible());
        saveShapes(QStringLiteral("simplepackages.png"));

        click(shownItems(page(), "packageRow").at(1));
        QCOMPARE(page()->property("openIndex").toInt(), 1);
        QCOMPARE(text("packagesTitle"), QStringLiteral("Lights"));
        QCOMPARE(text("packagesBack"), QStringLiteral("‹ Packages"));
        QVERIFY(shownTexts(page(), "packageRow").isEmpty());
        save(QStringLiteral("simplepackages-open.png"));
        click(in("packagesBack"));
        QCOMPARE(page()->property("openIndex").toInt(), -1);
        QCOMPARE(shownTexts(page(), "packageRow").size(), 2);

        // Named pages, one of which does not compile.
        page()->setProperty("names", QStringList{QStringLiteral("Lights"), QStringLiteral("Broken")});
        page()->setProperty("sources", QStringList{QStringLiteral("import QtQuick\nItem {}\n"),
                                                   QStringLiteral("import QtQuick\nItem { width: }\n")});
        QCOMPARE(shownTexts(page(), "packageRow"), QStringList({"Lights", "Broken"}));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^SimplePackages: the page of Broken did not load: "));
        click(shownItems(page(), "packageRow").at(1));
        QCOMPARE(text("packageError"), QStringLiteral("This package's page did not load."));
        QVERIFY(in("packageError")->isVisible());
        QCOMPARE(text("packagesTitle"), QStringLiteral("Broken"));
        QCOMPARE(text("packagesBack"), QStringLiteral("‹ Packages"));
        click(in("packagesBack"));
        QCOMPARE(shownTexts(page(), "packageRow").size(), 2);
        QVERIFY(!in("packageError")->isVisible());
    }

    // The board's pages, read again while one is open, close it.
    void packagesFromTheBoard()
    {
        mVehicle->controller(-1, {});
        FakeBoardContent::install(mBoard->board(), {}, {}, QByteArray(),
                                  FakeBoardContent::compressed("import QtQuick\nItem {}\n"), 0);
        connectBoard();
        QTRY_COMPARE_WITH_TIMEOUT(mSession->deviceContent()->qmlAppCount(), 1, 5000);
        open("packages", "simplePackages");
        QCOMPARE(shownTexts(page(), "packageRow").size(), 1);
        click(shownItems(page(), "packageRow").first());
        QCOMPARE(page()->property("openIndex").toInt(), 0);
        QVERIFY(QMetaObject::invokeMethod(mSession, "qmlLoadDone"));
        QCOMPARE(page()->property("openIndex").toInt(), -1);
        QCOMPARE(shownTexts(page(), "packageRow").size(), 1);
    }
};

BRINDLOW_APP_TEST_MAIN(TestSimpleRidesHealth, "tst_simplerideshealth")
#include "tst_simplerideshealth.moc"
