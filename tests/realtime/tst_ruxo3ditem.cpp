// The 3D orientation view: which attitude changes render, what the picture
// shows, and how it behaves where no OpenGL context can be made. The
// picture tests run in their own CTest entry under xvfb-run.

#include "qmlwarnings.h"
#include "testhome.h"

#include "realtime/ruxo3ditem.h"
#include "realtime/ruxo3dview.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QtTest>

#include <numbers>

namespace {

const QColor background(40, 60, 80);

bool onDisplay()
{
    return qEnvironmentVariableIsSet("BRINDLOW_OPENGL_DISPLAY");
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

class TestRuxo3dItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QmlWarnings::install();
        Ruxo3dItem::setBackgroundSource([] { return background; });
    }
    void init()
    {
        QmlWarnings::recorded().clear();
        mState = Qt::ApplicationActive;
        Ruxo3dItem::setStateSource([this] { return mState; });
    }
    void cleanup()
    {
        QVERIFY2(QmlWarnings::recorded().isEmpty(), qPrintable(QmlWarnings::recorded().join('\n')));
    }

    // Offscreen there is no OpenGL: the item stays transparent, says so at
    // debug level only, and paints nothing but the transparent fill.
    void withoutOpenGlStaysTransparent()
    {
        if (onDisplay())
            QSKIP("offscreen only");
        Ruxo3dItem item;
        item.setSize(QSizeF(64, 64));
        item.setRotation(0.1, 0.75, 0.4);
        item.setRotation(0.3, 0.2, 0.1);
        QVERIFY(item.image().isNull());
        QCOMPARE(item.renderCount(), 0);

        QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::red);
        QPainter painter(&canvas);
        item.paint(&painter);
        painter.end();
        QCOMPARE(canvas.pixelColor(32, 32).alpha(), 0);
    }

    void zeroSizeKeepsANullImage()
    {
        Ruxo3dItem item;
        item.setRotation(0.1, 0.75, 0.4);
        QVERIFY(item.image().isNull());
        QCOMPARE(item.renderCount(), 0);
    }

    // Zero angles show the slab's grey side square on, the background
    // around it; a quarter turn of pitch shows the board picture.
    void pictureOfTheAttitude()
    {
        if (!onDisplay())
            QSKIP("needs an OpenGL context (its own CTest entry under xvfb-run)");
        Ruxo3dItem item;
        item.setSize(QSizeF(200, 200));
        item.setRotation(0.1, 0, 0);
        item.setRotation(0, 0, 0);
        QCOMPARE(item.renderCount(), 2);
        QImage image = item.image();
        QCOMPARE(image.size(), QSize(200, 200));
        QVERIFY2(near(image.pixelColor(100, 100), QColor(128, 128, 128)),
                 qPrintable(describe(image.pixelColor(100, 100))));
        for (const QPoint corner : {QPoint(2, 2), QPoint(197, 2), QPoint(2, 197), QPoint(197, 197)})
            QVERIFY2(near(image.pixelColor(corner), background),
                     qPrintable(describe(image.pixelColor(corner))));

        // The same picture from the unit quaternion.
        item.setRotationQuat(1, 0, 0, 0);
        QCOMPARE(item.image(), image);

        item.setRotation(0, std::numbers::pi / 2, 0);
        image = item.image();
        // The middle of the board is its dark processor.
        const QImage board = QImage(QStringLiteral(":/res/images/quorin_top.png"));
        QVERIFY(!board.isNull());
        const QColor chip = board.pixelColor(board.width() / 2, board.height() / 2);
        QVERIFY2(near(image.pixelColor(100, 100), chip, 8), qPrintable(describe(image.pixelColor(100, 100))));
        QVERIFY(!near(chip, QColor(128, 128, 128), 20));
        // The board fills more of the picture than the slab's thin side did.
        QVERIFY(!near(image.pixelColor(100, 40), background));
    }

    // Changes of 0.005 rad or less in every angle render nothing; 0.0051 in
    // one angle renders.
    void smallChangesRenderNothing_data()
    {
        QTest::addColumn<double>("dRoll");
        QTest::addColumn<double>("dPitch");
        QTest::addColumn<double>("dYaw");
        QTest::addColumn<bool>("renders");
        QTest::newRow("0.005 in all three") << 0.005 << 0.005 << -0.005 << false;
        QTest::newRow("0.0051 in roll") << 0.0051 << 0.0 << 0.0 << true;
        QTest::newRow("0.0051 in pitch") << 0.0 << -0.0051 << 0.0 << true;
        QTest::newRow("0.0051 in yaw") << 0.0 << 0.0 << 0.0051 << true;
    }
    void smallChangesRenderNothing()
    {
        if (!onDisplay())
            QSKIP("needs an OpenGL context (its own CTest entry under xvfb-run)");
        QFETCH(double, dRoll);
        QFETCH(double, dPitch);
        QFETCH(double, dYaw);
        QFETCH(bool, renders);
        Ruxo3dItem item;
        item.setSize(QSizeF(50, 50));
        item.setRotation(0.1, 0.75, 0.4);
        QCOMPARE(item.renderCount(), 1);
        item.setRotation(0.1 + dRoll, 0.75 + dPitch, 0.4 + dYaw);
        QCOMPARE(item.renderCount(), renders ? 2 : 1);
    }

    // In the background nothing renders and nothing is recorded: back in
    // front, the same angles render, as they differ from the shown picture.
    // Unfocused (inactive) the view goes on.
    void backgroundRendersNothing()
    {
        if (!onDisplay())
            QSKIP("needs an OpenGL context (its own CTest entry under xvfb-run)");
        Ruxo3dItem item;
        item.setSize(QSizeF(50, 50));
        item.setRotation(0.1, 0, 0);
        QCOMPARE(item.renderCount(), 1);
        mState = Qt::ApplicationHidden;
        item.setRotation(0.2, 0, 0);
        QCOMPARE(item.renderCount(), 1);
        mState = Qt::ApplicationActive;
        item.setRotation(0.2, 0, 0);
        QCOMPARE(item.renderCount(), 2);
        mState = Qt::ApplicationInactive;
        item.setRotation(0.3, 0, 0);
        QCOMPARE(item.renderCount(), 3);
    }

    // In a window with the threaded render loop the item paints the picture
    // prepared on the GUI thread.
    void windowShowsThePicture()
    {
        if (!onDisplay())
            QSKIP("needs an OpenGL context (its own CTest entry under xvfb-run)");
        QQuickWindow window;
        window.resize(120, 120);
        auto *item = new Ruxo3dItem(window.contentItem());
        item->setSize(QSizeF(120, 120));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        item->setRotation(0, std::numbers::pi / 2, 0);
        QCOMPARE(item->renderCount(), 1);
        const QColor expected = item->image().pixelColor(60, 60);
        QTRY_VERIFY(near(window.grabWindow().pixelColor(60, 60), expected, 8));
    }

private:
    Qt::ApplicationState mState = Qt::ApplicationActive;
};

int main(int argc, char **argv)
{
    TestHome home(QStringLiteral("tst_ruxo3ditem"));
    QGuiApplication app(argc, argv);
    TestRuxo3dItem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ruxo3ditem.moc"
