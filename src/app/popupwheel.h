#ifndef BRINDLOW_APP_POPUPWHEEL_H
#define BRINDLOW_APP_POPUPWHEEL_H

#include <QObject>

class QQuickItem;
class QQuickWindow;

// Qt 6.4's popup overlay drops a wheel event when the item of the window's
// own content under the pointer lies below a modal popup, also when the
// pointer is on the popup itself: a page or list in a modal dialog then does
// not scroll with the wheel. This filter hands a wheel event over an open
// popup straight to the window, whose delivery gives it to the popup's items
// first; elsewhere the overlay judges it as before.
class PopupWheel : public QObject
{
    Q_OBJECT

public:
    // Filters `window` ahead of its overlay's own filter, once the window
    // has made its overlay.
    static void install(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PopupWheel(QObject *parent);
    // Whether the overlay's topmost item at `scenePos` is a popup.
    static bool popupAt(QQuickItem *overlay, const QPointF &scenePos);

    // Until the window makes its overlay.
    QMetaObject::Connection mAwaitingOverlay;
};

#endif // BRINDLOW_APP_POPUPWHEEL_H
