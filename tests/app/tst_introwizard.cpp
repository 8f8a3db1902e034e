// The introduction on a first start: it opens over the window, holds the
// user on a page until its terms are accepted, keeps the answers while going
// back and forth, records the end in the settings, and quits on refusal.
#include "appwindowprobe.h"
#include "qmlwarnings.h"
#include "testhome.h"

#include "app/qmlui.h"
#include "app/startup.h"
#include "app/ztappstyle.h"
#include "session/ruxointerface.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

class TestIntroWizard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(),
                 qPrintable(QmlWarnings::recorded().join(QLatin1Char('\n'))));
    }
    void opensOnAFirstStart();
    void firstFrameComesBeforeThePages();
    void tabTitlesShowWhole_data();
    void tabTitlesShowWhole();
    void refusingQuitsWithoutRecording();
    void termsMustBeAcceptedAndAnswersStay();

private:
    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }
    QObject *find(const QString &name) const { return window()->findChild<QObject *>(name); }
    // The introduction's shade as it is drawn: how opaque, and its colour
    // (it lies in the window's overlay, which no object owns).
    std::pair<qreal, QColor> shade() const
    {
        const QQuickItem *item = mProbe.shownItem("introShade");
        if (!item)
            return {0, QColor()};
        return {item->opacity(), item->property("color").value<QColor>()};
    }
    void click(const QString &name)
    {
        QObject *button = find(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }
    // A check box as the user ticks it: the state changes, then "toggled".
    void toggle(QObject *box)
    {
        QVERIFY(box);
        box->setProperty("checked", !box->property("checked").toBool());
        QVERIFY(QMetaObject::invokeMethod(box, "toggled"));
    }
    int page() const { return find(QStringLiteral("introStack"))->property("currentIndex").toInt(); }
    bool nextEnabled() const { return find(QStringLiteral("introNextButton"))->property("enabled").toBool(); }

    // What the window held as it went to draw each of its first frames.
    struct FrameSeen
    {
        bool introOpen = false;
        bool pageBuilt = false;
        bool tabsBuilt = false;
        qreal shadeOpacity = 0;
    };
    QList<FrameSeen> mFrames;

    QmlUi *mUi = nullptr;
    const AppWindowProbe mProbe{mUi};
};

void TestIntroWizard::initTestCase()
{
    QmlWarnings::install();
    mUi = new QmlUi;
    QVERIFY(mUi->startQmlUi());
    // Emitted on this thread before each frame is handed to the renderer,
    // whichever render loop draws it.
    connect(window(), &QQuickWindow::afterAnimating, this, [this] {
        if (mFrames.size() >= 10)
            return;
        const QObject *intro = find(QStringLiteral("introDialog"));
        const QObject *tabBar = find(QStringLiteral("tabBar"));
        mFrames.append({intro && intro->property("visible").toBool(),
                        find(QStringLiteral("introPage0")) != nullptr,
                        tabBar && tabBar->property("count").toInt() > 0, shade().first});
    });
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

void TestIntroWizard::opensOnAFirstStart()
{
    QObject *dialog = find(QStringLiteral("introDialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(page(), 0);
    QVERIFY(nextEnabled());
    QCOMPARE(find(QStringLiteral("introPrevButton"))->property("text").toString(), QStringLiteral("Cancel"));
    // The connect screen slides away so the first page shows alone.
    find(QStringLiteral("connectScreen"))->setProperty("opened", false);
    QTest::qWait(800);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       QStringLiteral("intro-wizard.png")));
}

// The introduction opens with the window's first frame and fades in from
// fully transparent, its shade with it, so that frame shows the window and
// nothing of the introduction: it is drawn without the pages and without
// blending the shade over every pixel, and comes sooner. The pages come
// next, in the frame after it, before the parts the connect screen covers
// (tab buttons, footer, Start page) are built; the shade darkens the window
// fully once the introduction has faded in.
void TestIntroWizard::firstFrameComesBeforeThePages()
{
    QTRY_VERIFY(find(QStringLiteral("tabBar"))->property("count").toInt() > 0);
    QVERIFY(mFrames.size() >= 3);
    QVERIFY(mFrames.first().introOpen);
    QVERIFY2(!mFrames.first().pageBuilt, "the first frame waited for the introduction's pages");
    QVERIFY(!mFrames.first().tabsBuilt);
    QVERIFY2(qFuzzyIsNull(mFrames.first().shadeOpacity),
             qPrintable(QStringLiteral("the first frame blends the introduction's shade at opacity %1")
                            .arg(mFrames.first().shadeOpacity)));
    QTRY_COMPARE(shade().first, 1.0);
    QCOMPARE(shade().second, QColor(QStringLiteral("#AA000000")));
    const auto withPage = std::find_if(mFrames.cbegin(), mFrames.cend(),
                                       [](const FrameSeen &frame) { return frame.pageBuilt; });
    QVERIFY2(withPage != mFrames.cend(), "no early frame showed the introduction's first page");
    QVERIFY2(!withPage->tabsBuilt, "the covered parts were built before the introduction's pages were shown");
}

void TestIntroWizard::tabTitlesShowWhole_data()
{
    AppWindowProbe::addWindowSizeRows();
}

// The four tab titles show whole from the first page on, each inside the
// bar, at each window shape.
void TestIntroWizard::tabTitlesShowWhole()
{
    QFETCH(QSize, size);
    QCOMPARE(page(), 0);
    const QSize before = window()->size();
    QVERIFY(AppWindowProbe::resizeWindow(window(), size));
    window()->grabWindow(); // laid out for the size
    auto *bar = qobject_cast<QQuickItem *>(find(QStringLiteral("introTabBar")));
    QVERIFY(bar);
    const QRectF room = AppWindowProbe::sceneRect(bar).adjusted(-0.5, -0.5, 0.5, 0.5);
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(room));
    QCOMPARE(bar->property("count").toInt(), 4);
    for (int i = 0; i < 4; ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        QVERIFY(tab);
        const QString title = tab->property("text").toString();
        QVERIFY2(room.contains(AppWindowProbe::sceneRect(tab)), qPrintable(title));
        QVERIFY2(tab->width() + 0.5 >= tab->implicitWidth(),
                 qPrintable(
                     QStringLiteral("%1: %2 of %3").arg(title).arg(tab->width()).arg(tab->implicitWidth())));
    }
    QVERIFY(AppWindowProbe::resizeWindow(window(), before));
}

void TestIntroWizard::refusingQuitsWithoutRecording()
{
    QSignalSpy quits(mUi->engine(), &QQmlEngine::quit);
    click(QStringLiteral("introPrevButton"));
    QObject *cancel = find(QStringLiteral("introCancelDialog"));
    QTRY_VERIFY(cancel->property("opened").toBool());
    QVERIFY(QmlWarnings::messages().filter(QStringLiteral("intro cancel dialog: ")).size() == 1);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       QStringLiteral("intro-cancel.png")));

    // Ok goes back to the introduction.
    QVERIFY(QMetaObject::invokeMethod(cancel, "accept"));
    QTRY_VERIFY(!cancel->property("visible").toBool());
    QVERIFY(quits.isEmpty());
    QVERIFY(find(QStringLiteral("introDialog"))->property("visible").toBool());

    // Close quits, and the introduction stays to do.
    click(QStringLiteral("introPrevButton"));
    QTRY_VERIFY(cancel->property("opened").toBool());
    QVERIFY(QMetaObject::invokeMethod(cancel, "reject"));
    QCOMPARE(quits.size(), 1);
    QVERIFY(!QSettings().value(QStringLiteral("intro_done")).toBool());
    QVERIFY(!QmlUi::session()->preferences()->isIntroDone());
}

void TestIntroWizard::termsMustBeAcceptedAndAnswersStay()
{
    // A page is built when first shown, and has a box only where it asks
    // for the user's yes.
    QVERIFY(find(QStringLiteral("introPage0")));
    QVERIFY(!find(QStringLiteral("acceptBox0")));
    QVERIFY(!find(QStringLiteral("introPage1")));
    QTRY_VERIFY(!find(QStringLiteral("introCancelDialog"))->property("visible").toBool());
    QCOMPARE(page(), 0);

    click(QStringLiteral("introNextButton"));
    QCOMPARE(page(), 1);
    QObject *usage = find(QStringLiteral("acceptBox1"));
    QVERIFY(usage);
    QVERIFY(!nextEnabled());
    QCOMPARE(find(QStringLiteral("introPrevButton"))->property("text").toString(),
             QStringLiteral("Previous"));
    toggle(usage);
    QVERIFY(nextEnabled());
    toggle(usage);
    QVERIFY(!nextEnabled());
    toggle(usage);
    QVERIFY(mProbe.saveScreenshotSizes(QStringLiteral(BRINDLOW_TEST_BUILD_DIR),
                                       QStringLiteral("intro-wizard-terms.png")));

    // Back and forth keeps the box.
    click(QStringLiteral("introPrevButton"));
    QCOMPARE(page(), 0);
    click(QStringLiteral("introNextButton"));
    QCOMPARE(page(), 1);
    QVERIFY(usage->property("checked").toBool());
    QVERIFY(nextEnabled());

    click(QStringLiteral("introNextButton"));
    QCOMPARE(page(), 2);
    QObject *warranty = find(QStringLiteral("acceptBox2"));
    QVERIFY(warranty);
    QVERIFY(!nextEnabled());
    toggle(warranty);
    click(QStringLiteral("introNextButton"));
    QCOMPARE(page(), 3);
    QVERIFY(nextEnabled());
    QCOMPARE(find(QStringLiteral("introNextButton"))->property("text").toString(), QStringLiteral("Finish"));
    QVERIFY(!QSettings().value(QStringLiteral("intro_done")).toBool());

    click(QStringLiteral("introNextButton"));
    QTRY_VERIFY(!find(QStringLiteral("introDialog"))->property("visible").toBool());
    QCOMPARE(QSettings().value(QStringLiteral("intro_done")), QVariant(true));
    QCOMPARE(QSettings().value(QStringLiteral("introVersion")).toInt(), 1);
}

// A fresh home: nothing answered yet.
int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_introwizard"), TestHome::Start::First);
    Startup::beforeApplication();
    QApplication app(argc, argv);
    ZtAppStyle::registerFonts();
    TestIntroWizard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_introwizard.moc"
