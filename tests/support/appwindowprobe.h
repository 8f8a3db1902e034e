#ifndef BRINDLOW_TESTS_APPWINDOWPROBE_H
#define BRINDLOW_TESTS_APPWINDOWPROBE_H

#include "app/qmlui.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <functional>

// Finds what a test of the running application looks at in its window: named
// objects, the shown item of a name (a list's delegates are found in the item
// tree, not among QObject children), the connect screen's entries, and
// screenshots saved in the build folder.
class AppWindowProbe
{
public:
    explicit AppWindowProbe(QmlUi *const &ui)
        : mUi(ui)
    {
    }

    QQuickWindow *window() const
    {
        const QList<QObject *> roots = mUi->engine()->rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.last());
    }

    // The window shapes a page is looked at in: a phone, a larger phone and
    // a low landscape window.
    static QList<QSize> windowSizes() { return {QSize(400, 800), QSize(500, 850), QSize(850, 450)}; }

    // The window shapes, as the rows of a `size` column.
    static void addWindowSizeRows()
    {
        QTest::addColumn<QSize>("size");
        for (const QSize &size : windowSizes())
            QTest::newRow(qPrintable(sizeName(size))) << size;
    }

    // A window shape as the rows and the screenshots name it: "400x800".
    static QString sizeName(const QSize &size)
    {
        return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    }

    // Resizes the window and waits until its content has the new size; false
    // when it never does.
    static bool resizeWindow(QQuickWindow *window, const QSize &size)
    {
        window->resize(size);
        return QTest::qWaitFor([&] { return window->contentItem()->size() == QSizeF(size); });
    }

    // The simple interface's page on show (its shell's page loader holds
    // it); none while Home shows.
    QQuickItem *simplePage() const { return item("pageLoader")->property("item").value<QQuickItem *>(); }

    QQuickItem *item(const char *name) const
    {
        return window()->findChild<QQuickItem *>(QLatin1String(name));
    }
    QObject *object(const char *name) const { return window()->findChild<QObject *>(QLatin1String(name)); }

    // A finger's tap at the middle of `target`, once it shows and takes
    // input; false, and nothing sent, when it never does.
    bool tap(QQuickItem *target) const
    {
        if (!target || !QTest::qWaitFor([target] { return target->isVisible() && target->isEnabled(); }))
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // The first visible item of that name in the window's item tree.
    QQuickItem *shownItem(const char *name) const
    {
        QList<QQuickItem *> items{window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == QLatin1String(name) && item->isVisible())
                return item;
            items.append(item->childItems());
        }
        return nullptr;
    }

    // The visible items under `root` that `pick` takes, in the order of the
    // item tree.
    static QList<QQuickItem *> shownItemsWhere(QQuickItem *root,
                                               const std::function<bool(QQuickItem *)> &pick)
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> items{root};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (!item->isVisible())
                continue;
            if (pick(item))
                found << item;
            items.append(item->childItems());
        }
        return found;
    }
    // The visible buttons under `root`, in the order of the item tree.
    static QList<QQuickItem *> shownButtons(QQuickItem *root)
    {
        return shownItemsWhere(root, [](QQuickItem *item) { return item->inherits("QQuickAbstractButton"); });
    }
    // The visible items of that name under `root`, in the order of the item
    // tree, and their texts.
    static QList<QQuickItem *> shownItems(QQuickItem *root, const char *name)
    {
        return shownItemsWhere(
            root, [name](QQuickItem *item) { return item->objectName() == QLatin1String(name); });
    }
    static QStringList shownTexts(QQuickItem *root, const char *name)
    {
        QStringList texts;
        for (QQuickItem *item : shownItems(root, name))
            texts << item->property("text").toString();
        return texts;
    }

    // Shows the window's tab with this title; false when there is none. The
    // bar's buttons come once the window's first frame is shown.
    bool showTabTitled(const QString &title) const
    {
        QObject *tabBar = object("tabBar");
        return QTest::qWaitFor([&] {
            for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
                QQuickItem *tab = nullptr;
                QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
                if (tab && tab->property("text").toString() == title) {
                    tabBar->setProperty("currentIndex", i);
                    return true;
                }
            }
            return false;
        });
    }

    // The tab's page of that name once its loader holds it (pages load
    // asynchronously); null when it did not come.
    QQuickItem *loadedPage(const char *name) const
    {
        const bool loaded = QTest::qWaitFor(
            [&] {
                QQuickItem *page = item(name);
                return page && page->parentItem() &&
                       page->parentItem()->property("item").value<QObject *>() == page;
            },
            5000);
        return loaded ? item(name) : nullptr;
    }

    // The start page's item of that name in one of the boxes below its
    // buttons, which are made once the view reaches them: scrolls the page
    // down as a user does until the item is there; null when it did not come.
    static QQuickItem *reachOnStartPage(QQuickWindow *window, const char *name)
    {
        QQuickItem *scroll = window->findChild<QQuickItem *>(QStringLiteral("startScroll"));
        QObject *view = scroll ? scroll->property("contentItem").value<QObject *>() : nullptr;
        if (!view)
            return nullptr;
        QQuickItem *found = nullptr;
        const bool reached = QTest::qWaitFor([&] {
            const qreal end = view->property("contentHeight").toReal() - view->property("height").toReal();
            view->setProperty("contentY", std::max<qreal>(0, end));
            found = window->findChild<QQuickItem *>(QLatin1String(name));
            return found != nullptr;
        });
        return reached ? found : nullptr;
    }
    QQuickItem *reachOnStartPage(const char *name) const { return reachOnStartPage(window(), name); }

    // Scrolls the view that holds `item` (if one does) to its end, as a user
    // does to reach a dialog's last control, until the item shows whole:
    // inside the view and inside the window. Layouts are laid out when the
    // next frame is made, so the item tree may still hold the places from
    // before a change (a resize, a page that grew): each look makes a frame
    // first. False when the item never shows; `why` then says where it was.
    static bool scrollEndShows(QQuickItem *item, QString *why = nullptr)
    {
        QQuickItem *view = item->parentItem();
        while (view && !view->inherits("QQuickFlickable"))
            view = view->parentItem();
        QRectF shown;
        QRectF at;
        const bool whole = QTest::qWaitFor([&] {
            item->window()->grabWindow();
            shown = QRectF(QPointF(0, 0), item->window()->size());
            if (view) { // none: the item only has to be inside the window
                const qreal end = view->property("contentHeight").toReal() - view->height();
                view->setProperty("contentY", std::max<qreal>(0, end));
                shown = shown.intersected(view->mapRectToScene(QRectF(0, 0, view->width(), view->height())));
            }
            at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            return item->isVisible() && shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at);
        });
        if (!whole && why) {
            *why = QStringLiteral("%1 at y %2..%3, the view shows %4..%5")
                       .arg(item->objectName())
                       .arg(at.top())
                       .arg(at.bottom())
                       .arg(shown.top())
                       .arg(shown.bottom());
        }
        return whole;
    }

    // The item's rectangle in the window's scene.
    static QRectF sceneRect(const QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // The visible items under `root` that show outside `area` (scene
    // coordinates), each as its type, name and place: an item shows where
    // its rectangle lies within every clipping item above it. A page laid
    // out taller than its room draws over what lies below it. Layouts are
    // laid out when a frame is made: make one first.
    // Items `skip` takes are left out with everything under them.
    static QStringList shownOutside(QQuickItem *root, const QRectF &area,
                                    const std::function<bool(QQuickItem *)> &skip = {})
    {
        QStringList outside;
        const QRectF room = area.adjusted(-0.5, -0.5, 0.5, 0.5);
        const QRectF unclipped(-1e9, -1e9, 2e9, 2e9);
        QList<std::pair<QQuickItem *, QRectF>> items{{root, unclipped}};
        while (!items.isEmpty()) {
            const auto [item, clip] = items.takeFirst();
            if (!item->isVisible() || item->opacity() <= 0 || (skip && skip(item)))
                continue;
            const QRectF rect = sceneRect(item);
            const QRectF shown = rect.intersected(clip);
            if (!shown.isEmpty() && !room.contains(shown)) {
                outside << QStringLiteral("%1 \"%2\" at y %3..%4")
                               .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
                               .arg(shown.top())
                               .arg(shown.bottom());
            }
            const QRectF childClip = item->clip() ? clip.intersected(rect) : clip;
            for (QQuickItem *child : item->childItems())
                items.append({child, childClip});
        }
        return outside;
    }

    // The parts of an open dialog that show outside its window, or out of
    // its box: "its box", what its content shows outside the box, and the
    // texts of its footer's buttons. Lays the window out first.
    static QStringList dialogPartsOutside(QObject *dialog)
    {
        auto *face = dialog->property("background").value<QQuickItem *>();
        if (!face || !face->window())
            return {QStringLiteral("its box")};
        face->window()->grabWindow();
        const QRectF inWindow(QPointF(0, 0), face->window()->size());
        QStringList outside;
        if (!inWindow.contains(sceneRect(face)))
            outside << QStringLiteral("its box");
        if (auto *content = dialog->property("contentItem").value<QQuickItem *>()) {
            // The style's shadows reach past the controls they shade.
            outside << shownOutside(content, sceneRect(face), [](QQuickItem *item) {
                return QLatin1String(item->metaObject()->className())
                    .startsWith(QLatin1String("ElevationEffect"));
            });
        }
        if (auto *footer = dialog->property("footer").value<QQuickItem *>()) {
            for (QQuickItem *button : shownButtons(footer)) {
                if (!inWindow.contains(sceneRect(button)))
                    outside << button->property("text").toString();
            }
        }
        return outside;
    }

    // Resizes the open dialog's window to each size in turn, as a phone
    // turned or a window made narrower, and waits each time until the dialog
    // shows whole (dialogPartsOutside); false at the first size where it
    // does not, and `why` then names the size and the parts outside.
    static bool dialogFollowsResizes(QObject *dialog, const QList<QSize> &sizes, QString *why)
    {
        auto *face = dialog->property("background").value<QQuickItem *>();
        QQuickWindow *window = face ? face->window() : nullptr;
        for (const QSize &size : sizes) {
            QStringList outside{QStringLiteral("the window")};
            // What is still outside after the wait tells how it went.
            if (window && resizeWindow(window, size))
                (void)QTest::qWaitFor([&] { return (outside = dialogPartsOutside(dialog)).isEmpty(); }, 2000);
            if (!outside.isEmpty()) {
                *why = sizeName(size) + QStringLiteral(": ") + outside.join(QStringLiteral(", ")) +
                       QStringLiteral(" outside the window or the box");
                return false;
            }
        }
        return true;
    }

    // The mean grey (0 black to 255 white) of what the window shows where
    // `item` lies: how dark a veil over it is.
    static double meanGrey(QQuickItem *item)
    {
        const QImage shot = item->window()->grabWindow();
        const QRect at = sceneRect(item).toAlignedRect().intersected(shot.rect());
        if (at.isEmpty())
            return -1;
        qint64 sum = 0;
        for (int y = at.top(); y <= at.bottom(); ++y) {
            for (int x = at.left(); x <= at.right(); ++x)
                sum += qGray(shot.pixel(x, y));
        }
        return double(sum) / (qint64(at.width()) * at.height());
    }

    int entries() const { return object("deviceModel")->property("count").toInt(); }

    // The connect screen's entry at `index`, as its roles.
    QVariantMap entry(int index) const
    {
        QVariant e;
        QMetaObject::invokeMethod(object("connectScreen"), "modelEntry", Q_RETURN_ARG(QVariant, e),
                                  Q_ARG(QVariant, index));
        return e.toMap();
    }

    // The first entry of that connection type, or none.
    QVariantMap entryOfType(int connectionType) const
    {
        for (int i = 0; i < entries(); ++i) {
            const QVariantMap e = entry(i);
            if (e.value(QStringLiteral("connectionType")).toInt() == connectionType)
                return e;
        }
        return {};
    }

    // Shows the main tab of the page with that key and waits until the
    // swipe has come to rest on it (a resize moves the pages again); the
    // page's slot, or none.
    QQuickItem *showTab(const QString &key) const
    {
        QObject *swipe = object("swipeView");
        int index = -1;
        QQuickItem *slot = nullptr;
        for (int i = 0; i < swipe->property("count").toInt() && index < 0; ++i) {
            QMetaObject::invokeMethod(swipe, "itemAt", Q_RETURN_ARG(QQuickItem *, slot), Q_ARG(int, i));
            if (slot && slot->property("pageKey").toString() == key)
                index = i;
        }
        if (index < 0)
            return nullptr;
        object("tabBar")->setProperty("currentIndex", index);
        auto *view = qobject_cast<QQuickItem *>(swipe);
        const bool rests = QTest::qWaitFor([&] {
            return swipe->property("currentIndex").toInt() == index &&
                   slot->property("item").value<QObject *>() &&
                   slot->mapToScene(QPointF(0, 0)).x() == view->mapToScene(QPointF(0, 0)).x();
        });
        return rests ? slot : nullptr;
    }

    // Saves the window in the build folder; false when that failed.
    // A run on a real display (BRINDLOW_SCREENSHOT_SUFFIX=_xvfb) keeps its
    // pictures beside the offscreen run's: name_xvfb.png.
    bool saveScreenshot(const QString &folder, const QString &name) const
    {
        QTest::qWait(100); // the frames after the last change
        const QImage shot = window()->grabWindow();
        const QString suffix = qEnvironmentVariable("BRINDLOW_SCREENSHOT_SUFFIX");
        const QString file = suffix.isEmpty() ? name : name.chopped(4) + suffix + name.right(4);
        return !shot.isNull() && shot.save(folder + QLatin1Char('/') + file);
    }

    // Saves the window as `name` and again on a narrow phone (400x800) as
    // name-narrow.png; the window keeps its size.
    bool saveScreenshotAndNarrow(const QString &folder, const QString &name) const
    {
        QQuickWindow *shown = window();
        const QSize size = shown->size();
        bool saved = saveScreenshot(folder, name);
        shown->resize(400, 800);
        saved = saveScreenshot(folder, name.chopped(4) + QStringLiteral("-narrow.png")) && saved;
        shown->resize(size);
        QTest::qWait(100); // laid out again at its own size
        return saved;
    }

    // Saves the window as `name` and again on a narrow phone (400x800) and a
    // wide screen (1100x700), as name-narrow.png and name-wide.png; the window
    // keeps its size.
    bool saveScreenshotShapes(const QString &folder, const QString &name) const
    {
        QQuickWindow *shown = window();
        const QSize size = shown->size();
        const QString base = name.chopped(4);
        bool saved = saveScreenshot(folder, name);
        shown->resize(400, 800);
        saved = saveScreenshot(folder, base + QStringLiteral("-narrow.png")) && saved;
        shown->resize(1100, 700);
        saved = saveScreenshot(folder, base + QStringLiteral("-wide.png")) && saved;
        shown->resize(size);
        QTest::qWait(100); // laid out again at its own size
        return saved;
    }

    // Saves the window as `name` and again at each size a page is looked at
    // (a narrow and a common phone, landscape) as name-WxH.png; the window
    // keeps its size. On a display the window system answers a resize a
    // little later: each picture waits for it.
    bool saveScreenshotSizes(const QString &folder, const QString &name) const
    {
        QQuickWindow *shown = window();
        const QSize size = shown->size();
        bool saved = saveScreenshot(folder, name);
        for (const QSize other : windowSizes()) {
            shown->resize(other);
            const bool resized =
                QTest::qWaitFor([&] { return shown->contentItem()->size() == QSizeF(other); });
            QTest::qWait(400); // swipe views come back to their page after a resize
            saved = resized &&
                    saveScreenshot(folder,
                                   name.chopped(4) +
                                       QStringLiteral("-%1x%2.png").arg(other.width()).arg(other.height())) &&
                    saved;
        }
        shown->resize(size);
        saved = QTest::qWaitFor([&] { return shown->contentItem()->size() == QSizeF(size); }) && saved;
        QTest::qWait(100); // laid out again at its own size
        return saved;
    }

private:
    QmlUi *const &mUi;
};

// Starts the application in the simple interface, its preview notice taken
// as seen, and waits for its window: how a simple page's test begins. False
// when the window did not come up.
inline bool startSimpleUi(QmlUi *&ui, const AppWindowProbe &probe)
{
    QSettings().setValue(QStringLiteral("simpleUi"), true);
    QSettings().setValue(QStringLiteral("simple/previewSeen"), 1);
    ui = new QmlUi;
    return ui->startQmlUi() && QTest::qWaitForWindowExposed(probe.window());
}

// As startSimpleUi, for a test of the simple pages themselves: the window is
// the simple one and its boot screen is already out of the way.
inline bool startSimplePages(QmlUi *&ui, const AppWindowProbe &probe)
{
    if (!startSimpleUi(ui, probe) || probe.window()->objectName() != QStringLiteral("simpleWindow"))
        return false;
    probe.window()->setProperty("showBoot", false);
    return true;
}

#endif // BRINDLOW_TESTS_APPWINDOWPROBE_H
