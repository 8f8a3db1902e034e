#include "popupwheel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

namespace {

// The item popups are shown in: a child of the window's root item, made
// with the window's first popup.
QQuickItem *overlayOf(QQuickWindow *window)
{
    // None while the window is taken down.
    const QQuickItem *root = window->contentItem();
    const QList<QQuickItem *> items = root ? root->childItems() : QList<QQuickItem *>();
    for (QQuickItem *item : items) {
        if (item->inherits("QQuickOverlay"))
            return item;
    }
    return nullptr;
}

} // namespace

PopupWheel::PopupWheel(QObject *parent)
    : QObject(parent)
{
}

void PopupWheel::install(QQuickWindow *window)
{
    // The overlay filters the window from when it is made; a filter
    // installed later runs first.
    auto *filter = new PopupWheel(window);
    if (overlayOf(window)) {
        window->installEventFilter(filter);
        return;
    }
    filter->mAwaitingOverlay =
        connect(window->contentItem(), &QQuickItem::childrenChanged, filter, [window, filter] {
            if (!overlayOf(window))
                return;
            disconnect(filter->mAwaitingOverlay);
            window->installEventFilter(filter);
        });
}

bool PopupWheel::popupAt(QQuickItem *overlay, const QPointF &scenePos)
{
    // Among the overlay's items at the point, the one stacked highest that
    // shows anything there (an empty loader kept for a later page does not).
    QQuickItem *top = nullptr;
    const QList<QQuickItem *> items = overlay->childItems();
    for (QQuickItem *item : items) {
        if (!item->isVisible() || !item->contains(item->mapFromScene(scenePos)))
            continue;
        if (item->childItems().isEmpty() && item->acceptedMouseButtons() == Qt::NoButton)
            continue;
        if (!top || item->z() >= top->z())
            top = item;
    }
    return top && top->inherits("QQuickPopupItem");
}

bool PopupWheel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    QQuickItem *overlay = window ? overlayOf(window) : nullptr;
    if (!overlay || !overlay->isVisible() || !popupAt(overlay, static_cast<QWheelEvent *>(event)->position()))
        return false;
    // Delivered here: the window's own handling, past the overlay's filter.
    static_cast<QObject *>(window)->event(event);
    return true;
}
