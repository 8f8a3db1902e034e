#ifndef BRINDLOW_DASHBOARD_CAMERAVIEW_H
#define BRINDLOW_DASHBOARD_CAMERAVIEW_H

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

class CameraFeed;

// Draws a camera feed's picture, fitted inside the item or covering it,
// optionally mirrored left to right and greyed at half brightness. The
// picture to draw is prepared on the GUI thread when the feed's picture
// changes; paint() only draws it, wherever the render loop runs it.
class CameraView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(CameraFeed *feed READ feed WRITE setFeed NOTIFY feedChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(bool grey READ grey WRITE setGrey NOTIFY greyChanged)
    Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)

public:
    explicit CameraView(QQuickItem *parent = nullptr);

    CameraFeed *feed() const { return mFeed; }
    void setFeed(CameraFeed *feed);
    bool fill() const { return mFill; }
    void setFill(bool fill);
    bool grey() const { return mGrey; }
    void setGrey(bool grey);
    bool mirror() const { return mMirror; }
    void setMirror(bool mirror);

    Q_INVOKABLE QRectF drawnRect() const;
    Q_INVOKABLE QColor pixelAt(int x, int y) const;

    void paint(QPainter *painter) override;

    // The feed's picture as a grey copy at half brightness.
    static QImage greyCopy(const QImage &picture);

Q_SIGNALS:
    void feedChanged();
    void fillChanged();
    void greyChanged();
    void mirrorChanged();

private:
    void refresh();

    QPointer<CameraFeed> mFeed;
    bool mFill = false;
    bool mGrey = false;
    bool mMirror = false;
    // What paint() draws, made on the GUI thread.
    QImage mShown;
    QImage mGreyCopy;
    qint64 mGreyKey = -1;
};

#endif // BRINDLOW_DASHBOARD_CAMERAVIEW_H
