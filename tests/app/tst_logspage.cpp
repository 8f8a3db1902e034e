// The Logs tab in the running full interface: the browser against the
// simulated controller's file store (listing, folders, reading with progress,
// cancelling, empty files, no link), the analysis view of a generated
// one-hour log (window limits, zoom arithmetic, a chart's pixels, labels,
// the menu, the attitude panel, playback), the recording button and
// following, and screenshots of both views in the build folder.
#include "apptestmain.h"
#include "appwindowprobe.h"
#include "fakeboard.h"
#include "fakeboardfiles.h"
#include "httpfixture.h"
#include "qmlwarnings.h"
#include "rtloggenerator.h"

#include "app/qmlui.h"
#include "commands/commands.h"
#include "logs/loganalysismodel.h"
#include "map/mapitem.h"
#include "map/mapwidget.h"
#include "map/osmclient.h"
#include "protocol/commandids.h"
#include "session/ruxointerface.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {

bool fromPages(const QString &msg)
{
    static const QRegularExpression pages(QStringLiteral("^qrc:/mobile/(Log|main)[A-Za-z]*\\.qml"));
    return pages.match(msg).hasMatch();
}

// A column log of `seconds` rows one second apart: a constant field, one
// that reaches 1234.5, and a speed.
QByteArray generatedColumnLog(int seconds, bool withAttitude)
{
    QByteArray csv = "t_day:Time:s:0:0:1;flat:Flat:u:1:0:0;big:Big:u:2:0:0;kmh_ruxo:Speed:km/h:1:0:0";
    csv += withAttitude ? ";roll:Roll:rad:2:0:0;pitch:Pitch:rad:2:0:0;yaw:Yaw:rad:2:0:0\n"
                        : ";roll:Roll:rad:2:0:0\n";
    for (int i = 0; i <= seconds; ++i) {
        csv += QByteArray::number(36000 + i) + ";5;" + QByteArray::number(1234.5 * (i % 100) / 99.0, 'f', 2) +
               ";" + QByteArray::number(20 + 10 * std::sin(i / 30.0), 'f', 1) + ";0.1";
        csv += withAttitude ? ";0.2;0.3\n" : "\n";
    }
    return csv;
}

// The chart of the panel titled `title`. Items a Repeater made are visual
// children only: found through childItems().
QQuickItem *findChart(QQuickItem *root, const QString &title)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String("chartCanvas") &&
        root->parentItem()->property("panel").toMap().value(QStringLiteral("title")).toString() == title)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findChart(child, title))
            return found;
    }
    return nullptr;
}

QVariant call(QObject *object, const char *function, const QVariantList &args = {})
{
    QVariant result;
    switch (args.size()) {
    case 0:
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result));
        break;
    case 1:
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]));
        break;
    case 2:
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]),
                                  Q_ARG(QVariant, args[1]));
        break;
    case 3:
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]),
                                  Q_ARG(QVariant, args[1]), Q_ARG(QVariant, args[2]));
        break;
    default:
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args[0]),
                                  Q_ARG(QVariant, args[1]), Q_ARG(QVariant, args[2]),
                                  Q_ARG(QVariant, args[3]));
        break;
    }
    return result;
}

} // namespace

class TestLogsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init()
    {
        if (page())
            model()->close();
    }
    void browsesTheControllersFiles();
    void readsCanBeCancelledAndEmptyOnesExplained();
    void aCardListingTooMuchIsCutAndSaysSo();
    void sizesAndNoLink();
    void analysisOfAnHourLong();
    void offlineMapSaysSoAndTheWheelScrollsThePage();
    void allZeroLogWithoutPositionsSaysWhy();
    void landscapeScrollsTheHeaderWithTheCharts();
    void opensInTheBackgroundWithProgressAndCancel();
    void recordingAppearsAndIsFollowed();
    void cleanupTestCase();

private:
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    QObject *page() const { return find(QStringLiteral("logsPage")); }
    QObject *view() const { return find(QStringLiteral("logAnalysisView")); }
    LogAnalysisModel *model() const { return page()->property("model").value<LogAnalysisModel *>(); }
    void showPage();
    void connectWithFiles();
    QStringList deviceNames() const;
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!page()->property("busy").toBool(), 20000); }
    // Opens `popup`, checks that the tab bar behind its veil is darker than
    // before, keeps a screenshot as `name` and closes it.
    void veilDarkens(QObject *popup, const QString &name)
    {
        QVERIFY(popup);
        auto *bar = qobject_cast<QQuickItem *>(find(QStringLiteral("tabBar")));
        const double shown = AppWindowProbe::meanGrey(bar);
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        QTRY_VERIFY(popup->property("opened").toBool());
        double veiled = shown;
        QTRY_VERIFY2((veiled = AppWindowProbe::meanGrey(bar)) < shown - 10,
                     qPrintable(QStringLiteral("%1 -> %2").arg(shown).arg(veiled)));
        screenshot(name.chopped(4) +
                   QStringLiteral("-%1%2.png")
                       .arg(qEnvironmentVariable("BRINDLOW_TEST_THEME", QStringLiteral("dark")),
                            qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX")));
        QVERIFY(QMetaObject::invokeMethod(popup, "close"));
        QTRY_VERIFY(!popup->property("visible").toBool());
    }
    // Whether the last statistic on the card over the map lies inside what
    // the card shows, once the card is scrolled to its end where it scrolls.
    bool lastMapStatisticReachable(QString *why) const
    {
        QQuickItem *last = nullptr;
        QList<QQuickItem *> items{qobject_cast<QQuickItem *>(find(QStringLiteral("mapPanel")))};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->isVisible() &&
                item->property("text").toString().startsWith(QLatin1String("Avg Sample Rate:")))
                last = item;
            items.append(item->childItems());
        }
        if (!last) {
            *why = QStringLiteral("no statistics card over the map");
            return false;
        }
        QQuickItem *card = last->parentItem();
        while (card && !card->clip())
            card = card->parentItem();
        if (!card)
            return true;
        if (card->inherits("QQuickFlickable"))
            card->setProperty("contentY", card->property("contentHeight").toReal() - card->height());
        const QRectF at = last->mapRectToScene(last->boundingRect());
        const QRectF shown = card->mapRectToScene(card->boundingRect());
        *why = QStringLiteral("the last statistic at y %1..%2, the card shows %3..%4")
                   .arg(at.top())
                   .arg(at.bottom())
                   .arg(shown.top())
                   .arg(shown.bottom());
        return shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at);
    }
    // Once the connect screen has slid away and the tab has settled.
    void screenshot(const QString &name)
    {
        auto *connect = qobject_cast<QQuickItem *>(find(QStringLiteral("connectScreen")));
        connect->setProperty("opened", false);
        QTRY_VERIFY(!connect->isVisible());
        QObject *swipe = find(QStringLiteral("swipeView"));
        auto *pages = swipe->property("contentItem").value<QQuickItem *>();
        QTRY_COMPARE(pages->property("contentX").toDouble(),
                     swipe->property("currentIndex").toInt() * swipe->property("width").toDouble());
        QVERIFY(window()->grabWindow().save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/") + name));
    }

    QmlUi *mUi = nullptr;
    const AppWindowProbe mProbe{mUi};
    RuxoInterface *mSession = nullptr;
    QTemporaryDir mDir;
    HttpFixture mTiles;
};

void TestLogsPage::initTestCase()
{
    // The map's tiles from a tile server on loopback: the screenshot shows
    // a map, not error tiles.
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(0xe8, 0xe4, 0xd8));
    QPainter painter(&tile);
    painter.setPen(QColor(0xb0, 0xc8, 0xe0));
    for (int at = 0; at < 256; at += 32) {
        painter.drawLine(at, 0, at, 255);
        painter.drawLine(0, at, 255, at);
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(tile.save(&buffer, "PNG"));
    mTiles.fallback({200, png});
    QVERIFY(mTiles.listen());
    qputenv("ZT_TILE_SERVER_URL", (mTiles.baseUrl() + QStringLiteral("/{z}/{x}/{y}.png")).toUtf8());

    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    QVERIFY(QTest::qWaitForWindowExposed(window()));
    QmlWarnings::counts() = fromPages;
    QmlWarnings::install();
    mSession = QmlUi::session();
    QVERIFY(mSession);
    window()->resize(480, 900);
}

void TestLogsPage::showPage()
{
    QObject *tabBar = find(QStringLiteral("tabBar"));
    // The window makes its tab buttons once its first frame is shown.
    const auto logsTab = [tabBar] {
        for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
            QQuickItem *tab = nullptr;
            QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
            if (tab && tab->property("text").toString() == QStringLiteral("Logs"))
                return i;
        }
        return -1;
    };
    int at = -1;
    QTRY_VERIFY((at = logsTab()) >= 0);
    tabBar->setProperty("currentIndex", at);
    // Loaded asynchronously: complete once its slot holds it.
    QTRY_VERIFY(page() && qobject_cast<QQuickItem *>(page())->parentItem() &&
                qobject_cast<QQuickItem *>(page())->parentItem()->property("item").value<QObject *>() ==
                    page());
    waitIdle();
}

void TestLogsPage::connectWithFiles()
{
    if (!mSession->isPortConnected()) {
        mSession->connectVirtual();
        QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    }
    Commands *commands = mSession->commands();
    QVERIFY(commands->fileBlockWrite(QStringLiteral("/log_can/a.csv"), generatedColumnLog(120, true)));
    QVERIFY(commands->fileBlockWrite(QStringLiteral("/log_can/b.txt"), "not a log"));
    QVERIFY(commands->fileBlockWrite(QStringLiteral("/log_can/sub/c.csv"), generatedColumnLog(10, false)));
}

QStringList TestLogsPage::deviceNames() const
{
    auto *entries = page()->property("deviceEntries").value<QAbstractItemModel *>();
    const int role = entries->roleNames().key("fName");
    QStringList names;
    for (int i = 0; i < entries->rowCount(); ++i)
        names << entries->data(entries->index(i, 0), role).toString();
    return names;
}

void TestLogsPage::browsesTheControllersFiles()
{
    connectWithFiles();
    showPage(); // a new link shows the start page
    page()->setProperty("browsePath", QStringLiteral("/log_can"));
    call(page(), "refreshList");
    QVERIFY(page()->property("busy").toBool()); // the overlay first, the listing on the next turn
    waitIdle();
    QCOMPARE(deviceNames(),
             (QStringList{QStringLiteral(".."), QStringLiteral("a.csv"), QStringLiteral("sub")}));
    QCOMPARE(page()->property("status").toString(), QStringLiteral("3 entries"));
    screenshot(QStringLiteral("logs-browser.png"));
    // The question to delete a log darkens the window behind it, in the
    // dark theme too (the style's own veil is light there).
    veilDarkens(find(QStringLiteral("deviceDeleteDialog")), QStringLiteral("logs-delete-question.png"));

    // A listing nobody answers (addressed to a CAN node that is not there,
    // every wait ended at once) is not an empty folder.
    Commands *commands = mSession->commands();
    commands->setWaitClock([commands](int) { QTimer::singleShot(0, commands, &Commands::expireWait); });
    QVERIFY(commands->setSendCan(true, 99));
    call(page(), "refreshList");
    waitIdle();
    QVERIFY(commands->setSendCan(false));
    commands->setWaitClock({});
    QCOMPARE(page()->property("status").toString(), QStringLiteral("Could not read the card"));
    call(page(), "refreshList");
    waitIdle();
    QCOMPARE(page()->property("status").toString(), QStringLiteral("3 entries"));

    call(page(), "openEntry", {QStringLiteral(".."), true, 0});
    waitIdle();
    QCOMPARE(page()->property("browsePath").toString(), QStringLiteral("/"));
    QCOMPARE(deviceNames().first(), QStringLiteral("log_can"));
    page()->setProperty("browsePath", QStringLiteral("/log_can"));

    QSignalSpy progress(mSession->commands(), &Commands::fileProgress);
    call(page(), "openEntry", {QStringLiteral("a.csv"), false, 100});
    waitIdle();
    QVERIFY(progress.count() > 1);
    QTRY_VERIFY(model()->loaded());
    QCOMPARE(model()->name(), QStringLiteral("Device: a.csv"));
    QVERIFY(page()->property("status").toString().startsWith(QStringLiteral("Read ")));
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(u'\n')));
    model()->close();
}

void TestLogsPage::readsCanBeCancelledAndEmptyOnesExplained()
{
    connectWithFiles();
    showPage();
    Commands *commands = mSession->commands();
    QVERIFY(commands->fileBlockWrite(QStringLiteral("/log_can/empty.csv"), QByteArray()));
    QObject *cancel = page()->findChild<QObject *>(QStringLiteral("transferCancel"));
    QVERIFY(cancel);
    const auto pressCancel = connect(commands, &Commands::fileProgress, this, [&](int done) {
        if (done > 0 && done < 2000)
            QVERIFY(QMetaObject::invokeMethod(cancel, "clicked"));
    });
    call(page(), "openEntry", {QStringLiteral("a.csv"), false, 100});
    waitIdle();
    disconnect(pressCancel);
    QCOMPARE(page()->property("status").toString(), QStringLiteral("Cancelled"));
    QVERIFY(!model()->loaded());

    call(page(), "openEntry", {QStringLiteral("empty.csv"), false, 0});
    waitIdle();
    QCOMPARE(page()->property("status").toString(), QStringLiteral("Device: empty.csv has no samples"));
}

// A file the board announces larger than is read is refused on its first
// reply, with the reason and no log opened (were it read, the board would
// fall silent after five replies); a folder listing more entries than are
// read shows the first thousand and says the list is cut.
void TestLogsPage::aCardListingTooMuchIsCutAndSaysSo()
{
    showPage();
    mSession->disconnectPort();
    QTRY_VERIFY(!page()->property("connected").toBool());
    FakeBoard board;
    QVERIFY(board.listen());
    auto card = FakeBoardFiles::install(board.board());
    card->pageSize = 300;
    for (int i = 0; i < 1500; ++i)
        card->listings[QStringLiteral("/log_can")].append({FakeBoardFiles::endlessName(i), false, 30000});
    const QString big = FakeBoardFiles::endlessName(999);
    card->inflated[QStringLiteral("/log_can/") + big] = {0x7fffffff, 1, 9900, 5};
    mSession->connectTcp(QStringLiteral("127.0.0.1"), board.port());
    QTRY_VERIFY_WITH_TIMEOUT(mSession->fwRx(), 5000);
    showPage();
    page()->setProperty("browsePath", QStringLiteral("/log_can"));
    waitIdle();
    auto *connect = qobject_cast<QQuickItem *>(find(QStringLiteral("connectScreen")));
    connect->setProperty("opened", false);
    QTRY_VERIFY(!connect->isVisible());

    call(page(), "openEntry", {big, false, 30000});
    waitIdle();
    QCOMPARE(
        page()->property("status").toString(),
        big + QStringLiteral(" is too large to read: the board gives its size as 2048 MB, and at most 64 MB "
                             "are read from a board."));
    QVERIFY(!model()->loaded());
    QVERIFY(!model()->opening());
    QCOMPARE(board.receivedCount(COMM_FILE_READ), 1);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       QStringLiteral("logs-toolarge.png")));

    const int listsBefore = board.receivedCount(COMM_FILE_LIST);
    call(page(), "refreshList");
    waitIdle();
    QCOMPARE(page()->property("status").toString(),
             QStringLiteral("The card lists more entries than can be shown: only the first 1000 were read."));
    QCOMPARE(deviceNames().size(), 1001); // and ".."
    QCOMPARE(board.receivedCount(COMM_FILE_LIST) - listsBefore, 4);
    QVERIFY(
        mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR), QStringLiteral("logs-cut.png")));

    mSession->disconnectPort();
    QTRY_VERIFY(!page()->property("connected").toBool());
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(u'\n')));
}

void TestLogsPage::sizesAndNoLink()
{
    showPage();
    QCOMPARE(call(page(), "fmtSize", {500}).toString(), QStringLiteral("500 B"));
    QCOMPARE(call(page(), "fmtSize", {2048}).toString(), QStringLiteral("2 KB"));
    QCOMPARE(call(page(), "fmtSize", {200000}).toString(), QStringLiteral("195 KB"));
    QCOMPARE(call(page(), "fmtSize", {2 * 1048576 + 1}).toString(), QStringLiteral("2.0 MB"));
    QVERIFY(!call(page(), "overBle").toBool());

    mSession->disconnectPort();
    QTRY_VERIFY(!page()->property("connected").toBool());
    call(page(), "refreshList");
    QCOMPARE(page()->property("status").toString(),
             QStringLiteral("Not connected. Open a log saved on this phone instead."));
    QCOMPARE(deviceNames(), QStringList());
}

// A log recorded with nothing running and no GNSS: the page says why its
// charts are flat and why there is no map, instead of blank panels.
void TestLogsPage::allZeroLogWithoutPositionsSaysWhy()
{
    showPage();
    QByteArray log = RtLogFormat::headerLine();
    for (int i = 0; i < 200; ++i) {
        LOG_DATA s;
        s.valTime = 12 * 3600 * 1000 + i * 50;
        RtLogFormat::appendRow(log, s);
    }
    QVERIFY(model()->openData(QStringLiteral("idle.csv"), log));
    QTRY_VERIFY(view()->property("visible").toBool());
    QObject *note = find(QStringLiteral("emptyLogNote"));
    QTRY_VERIFY(note->property("visible").toBool());
    const QString why = note->property("text").toString();
    QVERIFY2(why.contains(QStringLiteral("Every value in this log is zero")), qPrintable(why));
    QVERIFY2(why.contains(QStringLiteral("no GNSS positions")), qPrintable(why));
    screenshot(QStringLiteral("logs-empty-log.png"));

    // A ride with values and positions needs no such note.
    QVERIFY(model()->openData(QStringLiteral("ride.csv"), generatedRtLog(400)));
    QTRY_VERIFY(view()->property("hasMap").toBool());
    QTRY_VERIFY(!note->property("visible").toBool());
}

// On a landscape phone the log's header scrolls away with the charts: held
// above them it left the charts a strip.
void TestLogsPage::landscapeScrollsTheHeaderWithTheCharts()
{
    window()->resize(850, 450);
    const auto restore = qScopeGuard([this] { window()->resize(480, 900); });
    showPage();
    QVERIFY(model()->openData(QStringLiteral("ride.csv"), generatedRtLog(400)));
    QTRY_VERIFY(view()->property("visible").toBool());
    auto *shown = qobject_cast<QQuickItem *>(view());
    auto *scroller = qobject_cast<QQuickItem *>(find(QStringLiteral("chartScroller")));
    QTRY_VERIFY(scroller->height() >= 0.8 * shown->height());
    QTRY_VERIFY(scroller->property("contentHeight").toDouble() > scroller->height());
    screenshot(QStringLiteral("logs-landscape-top.png"));
    scroller->setProperty("contentY", 300);
    screenshot(QStringLiteral("logs-landscape-scrolled.png"));
    scroller->setProperty("contentY", 0);
}

// An hour-long log is read on a worker: the overlay says how far it is and
// its Cancel keeps the log shown before; the window keeps drawing; a file
// that holds no log says so in the status line.
void TestLogsPage::opensInTheBackgroundWithProgressAndCancel()
{
    showPage();
    const QString file = mDir.filePath(QStringLiteral("hour.csv"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const QByteArray log = generatedRtLog();
        QCOMPARE(out.write(log), log.size());
    }
    QVERIFY(model()->openData(QStringLiteral("before.csv"), generatedColumnLog(120, true)));
    QTRY_VERIFY(view()->property("visible").toBool());
    QSignalSpy changed(model(), &LogAnalysisModel::logChanged);
    QObject *overlay = find(QStringLiteral("busyOverlay"));
    QObject *cancel = find(QStringLiteral("transferCancel"));

    call(page(), "openFile", {QUrl::fromLocalFile(file).toString()});
    QVERIFY(model()->opening());
    QVERIFY(page()->property("busy").toBool());
    QVERIFY(overlay->property("visible").toBool());
    QCOMPARE(find(QStringLiteral("busyText"))->property("text").toString(),
             QStringLiteral("Opening hour.csv ..."));
    QVERIFY(QMetaObject::invokeMethod(cancel, "clicked"));
    QVERIFY(!model()->opening());
    QVERIFY(!page()->property("busy").toBool());
    QCOMPARE(page()->property("status").toString(), QStringLiteral("Cancelled"));
    QCOMPARE(model()->name(), QStringLiteral("before.csv"));
    QVERIFY(view()->property("visible").toBool());
    QCOMPARE(changed.count(), 0);

    std::atomic<int> frames{0};
    const auto counting = connect(
        window(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::DirectConnection);
    QList<double> shown;
    QObject *bar = find(QStringLiteral("busyProgress"));
    const auto following = connect(model(), &LogAnalysisModel::openProgressChanged, this,
                                   [&] { shown.append(bar->property("value").toDouble()); });
    call(page(), "openFile", {file});
    const QImage opening = window()->grabWindow();
    if (model()->opening())
        QVERIFY(opening.save(QStringLiteral(BRINDLOW_TEST_BUILD_DIR "/logs-opening.png")));
    QTRY_VERIFY_WITH_TIMEOUT(!model()->opening(), 60000);
    disconnect(counting);
    disconnect(following);
    QCOMPARE(model()->name(), QStringLiteral("hour.csv"));
    QCOMPARE(model()->sampleCount(), 72000);
    QVERIFY(!page()->property("busy").toBool());
    QVERIFY2(frames > 1, qPrintable(QString::number(frames)));
    QVERIFY(shown.size() > 1);
    QCOMPARE(shown.last(), 100.0);
    QCOMPARE(changed.count(), 1);

    // A file of noise holds no log: the status says so.
    const QString noise = mDir.filePath(QStringLiteral("noise.csv"));
    {
        QFile out(noise);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QByteArray bytes(100000, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        QCOMPARE(out.write(bytes), bytes.size());
    }
    call(page(), "openFile", {noise});
    QTRY_VERIFY(!model()->opening());
    QCOMPARE(page()->property("status").toString(), QStringLiteral("noise.csv has no samples"));
    QVERIFY(!model()->loaded());
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(u'\n')));
}

void TestLogsPage::analysisOfAnHourLong()
{
    showPage();
    QVERIFY(model()->openData(QStringLiteral("hour.csv"), generatedColumnLog(3600, false)));
    QTRY_VERIFY(view()->property("visible").toBool());
    QCOMPARE(view()->property("attitudeFields").toList().size(), 0); // roll but no yaw
    QVERIFY(!find(QStringLiteral("attitudePanel"))->property("visible").toBool());

    call(view(), "clampView", {10, 10.1});
    QCOMPARE(view()->property("viewT1").toDouble() - view()->property("viewT0").toDouble(), 1.8);
    const QVariantList span = call(view(), "zoomSpan", {0, 100, 2, 0.25}).toList();
    QCOMPARE(span.at(0).toDouble(), 12.5);
    QCOMPARE(span.at(1).toDouble(), 62.5);
    QCOMPARE(call(view(), "rangeLabel", {1234.5, 2, 0}).toString(), QStringLiteral("1235"));

    // "Save shown span as CSV..." waits for a window less than the log.
    QObject *saveShown = find(QStringLiteral("saveShownCsv"));
    call(view(), "resetView");
    QTRY_VERIFY(!saveShown->property("enabled").toBool());
    call(view(), "clampView", {100, 700});
    QTRY_VERIFY(saveShown->property("enabled").toBool());

    // The constant field is a flat line through the middle of its chart.
    call(view(), "resetView");
    QQuickItem *chart = nullptr;
    QTRY_VERIFY((chart = findChart(qobject_cast<QQuickItem *>(view()), QStringLiteral("Flat"))) != nullptr);
    QCOMPARE(chart->height(), 128.0);
    // Drawn once the repaint timer has run and the canvas has painted.
    const auto pixel = [&](int y) {
        QSharedPointer<QQuickItemGrabResult> grab = chart->grabToImage();
        QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
        if (!ready.wait(5000))
            return QColor();
        const QImage image = grab->image().scaled(int(chart->width()), int(chart->height()));
        return image.pixelColor(int(chart->width()) / 2 + 27, y);
    };
    // The line lies on y = 64 of 128, in the first series colour, and
    // nothing above or below it is drawn.
    const QColor series(QStringLiteral("#58a6ff"));
    const auto onLine = [&](const QColor &c) {
        return std::abs(c.hue() - series.hue()) <= 3 && c.blue() > 0.8 * series.blue();
    };
    QTRY_VERIFY(onLine(pixel(64)));
    QVERIFY(!onLine(pixel(61)));
    QVERIFY(!onLine(pixel(66)));

    // Playback runs to the end of the log and stops there.
    call(view(), "clampView", {3500, 3600});
    view()->setProperty("cursorT", 3599.5);
    call(view(), "startPlay");
    QVERIFY(view()->property("playing").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!view()->property("playing").toBool(), 5000);
    QCOMPARE(view()->property("cursorT").toDouble(), model()->timeMax());

    // A ride with positions and attitude: map, attitude panel and charts.
    QVERIFY(model()->openData(QStringLiteral("ride.csv"), generatedRtLog(2400)));
    QTRY_VERIFY(view()->property("hasMap").toBool());
    QCOMPARE(view()->property("attitudeFields").toList().size(), 3);
    QVERIFY(find(QStringLiteral("attitudePanel"))->property("visible").toBool());
    call(view(), "setCursorFrac", {0.4});
    QTRY_VERIFY(!find(QStringLiteral("repaintTimer"))->property("running").toBool());
    screenshot(QStringLiteral("logs-analysis.png"));
    veilDarkens(find(QStringLiteral("seriesPopup")), QStringLiteral("logs-series-list.png"));
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       QStringLiteral("logs-analysis.png")));
    // In a window narrower than their row the map's controls shrink onto the map, whole.
    auto *controls = qobject_cast<QQuickItem *>(find(QStringLiteral("mapControls")));
    QVERIFY(controls);
    const QSize shownSize = window()->size();
    window()->resize(400, 800);
    QTRY_COMPARE(window()->contentItem()->width(), 400.0);
    QTRY_VERIFY(controls->parentItem()->width() < controls->width());
    const QRectF onMap = controls->mapRectToItem(controls->parentItem(), controls->boundingRect());
    QVERIFY2(onMap.left() >= -0.5 && onMap.right() <= controls->parentItem()->width() + 0.5,
             qPrintable(QStringLiteral("controls at %1..%2 on a map %3 wide")
                            .arg(onMap.left())
                            .arg(onMap.right())
                            .arg(controls->parentItem()->width())));
    // Every statistic on the card over the map can be brought into view on
    // it: the page hides its own list of them while the card shows.
    QString why;
    QVERIFY2(lastMapStatisticReachable(&why), qPrintable(why));
    window()->resize(shownSize);
    QTRY_COMPARE(window()->contentItem()->size(), QSizeF(shownSize));

    // Back to the browser and on to the next log: the map and the 3D view
    // built for the first are kept, not built again.
    auto *map = view()->property("mapItem").value<QObject *>();
    QObject *attitude = find(QStringLiteral("logAttitude3d"));
    QVERIFY(map);
    model()->close();
    QVERIFY(model()->openData(QStringLiteral("ride.csv"), generatedRtLog(1200)));
    QTRY_VERIFY(view()->property("hasMap").toBool());
    QCOMPARE(view()->property("mapItem").value<QObject *>(), map);
    QCOMPARE(find(QStringLiteral("logAttitude3d")), attitude);
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(u'\n')));
    model()->close();
}

// Offline, the map's tiles stand in plain (their huge cut-off words are
// gone) and a line on the map says in words why there is no map; the
// wheel over the map scrolls the page, as over the charts, and zooms the
// map only with Ctrl.
void TestLogsPage::offlineMapSaysSoAndTheWheelScrollsThePage()
{
    showPage();
    QVERIFY(model()->openData(QStringLiteral("ride.csv"), generatedRtLog(1200)));
    QTRY_VERIFY(view()->property("hasMap").toBool());
    auto *map = qobject_cast<MapItem *>(view()->property("mapItem").value<QObject *>());
    QVERIFY(map);
    QTemporaryDir cache;
    OsmClient *osm = map->view()->osmClient();
    const QString url = osm->tileServerUrl();
    const auto online = qScopeGuard([&] {
        osm->setTileServerUrl(url);
        osm->setCacheDir(MapItem::tileCacheDir());
    });
    osm->setCacheDir(cache.path());
    osm->setTileServerUrl(QStringLiteral("http://127.0.0.1:1/{z}/{x}/{y}.png"));
    window()->grabWindow(); // the track fitted, as it is once shown
    map->zoom(8);           // tiles of a zoom level the memory does not hold

    QQuickItem *note = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((note = mProbe.shownItem("mapTileNote")) != nullptr, 10000);
    QTRY_COMPARE(note->property("text").toString(),
                 QStringLiteral(
                     "The map could not be downloaded (Connection refused): the track is drawn without it."));
    auto *controls = qobject_cast<QQuickItem *>(find(QStringLiteral("mapControls")));
    QVERIFY(AppWindowProbe::sceneRect(note).top() >=
            controls->mapRectToScene(controls->boundingRect()).bottom());
    QVERIFY(AppWindowProbe::sceneRect(map).contains(AppWindowProbe::sceneRect(note)));
    // The statistics card over the map keeps below it.
    view()->setProperty("mapStats", true);
    QQuickItem *card = nullptr;
    QTRY_VERIFY((card = mProbe.shownItem("mapStatsCard")) != nullptr);
    QVERIFY(AppWindowProbe::sceneRect(card).top() >= AppWindowProbe::sceneRect(note).bottom());
    QString why;
    QVERIFY2(lastMapStatisticReachable(&why), qPrintable(why));
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       QStringLiteral("logs-map-offline.png")));

    // The wheel over the map scrolls the page; with Ctrl it zooms the map.
    // (The tab has come back to its place after the window's resizes.)
    QTRY_VERIFY(QRectF(QPointF(0, 0), window()->size()).contains(AppWindowProbe::sceneRect(map).center()));
    QQuickItem *page = map->parentItem();
    while (page && !page->inherits("QQuickFlickable"))
        page = page->parentItem();
    QVERIFY(page);
    const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        const QPointF at = map->mapToScene(QPointF(map->width() / 2, map->height() / 2));
        QWheelEvent event(at, window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window(), &event);
    };
    const double scale = map->view()->getScaleFactor();
    const double top = page->property("contentY").toDouble();
    wheel(Qt::NoModifier);
    QTRY_VERIFY(page->property("contentY").toDouble() > top);
    QCOMPARE(map->view()->getScaleFactor(), scale);
    QTRY_VERIFY(!page->property("moving").toBool());
    const double scrolled = page->property("contentY").toDouble();
    wheel(Qt::ControlModifier);
    QCOMPARE(map->view()->getScaleFactor(), scale * 0.8);
    QTest::qWait(100);
    QCOMPARE(page->property("contentY").toDouble(), scrolled);
    model()->close();
}

void TestLogsPage::recordingAppearsAndIsFollowed()
{
    showPage();
    QObject *button = find(QStringLiteral("showRecording"));
    QVERIFY(!button->property("visible").toBool());
    QVERIFY(mSession->rtLog()->openInFolder(mDir.path()));
    for (int i = 0; i < 5; ++i)
        Q_EMIT mSession->commands()->valuesReceived(MC_VALUES(), 0xFFFFFFFF);
    QTRY_VERIFY_WITH_TIMEOUT(button->property("visible").toBool(), 1500);
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    QTRY_VERIFY(model()->loaded());
    QCOMPARE(model()->sampleCount(), 5);
    for (int i = 0; i < 5; ++i)
        Q_EMIT mSession->commands()->valuesReceived(MC_VALUES(), 0xFFFFFFFF);
    QTRY_VERIFY_WITH_TIMEOUT(model()->sampleCount() == 10, 2500);
    mSession->rtLog()->close();
    model()->close();
    QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join(u'\n')));
}

void TestLogsPage::cleanupTestCase()
{
    delete mUi;
}

BRINDLOW_APP_TEST_MAIN(TestLogsPage, "tst_logspage")
#include "tst_logspage.moc"
