#ifndef BRINDLOW_REALTIME_RUXO3DITEM_H
#define BRINDLOW_REALTIME_RUXO3DITEM_H

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

#include <functional>

class Ruxo3DView;

// The QML item of the 3D orientation view: it owns a Ruxo3DView, renders it
// on the GUI thread into an image at the item's size whenever the attitude
// changes, and paints that image. paint() may run on the render thread; it
// only draws the image prepared here.
class Ruxo3dItem : public QQuickPaintedItem
{
    Q_OBJECT

public:
    // Changes of this many radians or less in every angle render nothing
    // (a board that is practically still); compared within rounding.
    static constexpr double rotationThreshold = 0.005;

    // Where new items take their background colour from (the application's
    // palette); without one, the view keeps its own default.
    static void setBackgroundSource(std::function<QColor()> source);
    // Where items read the application's state; the platform's by default.
    // Tests put an application in the background through it.
    static void setStateSource(std::function<Qt::ApplicationState()> source);

    explicit Ruxo3dItem(QQuickItem *parent = nullptr);
    ~Ruxo3dItem() override;

    // Radians.
    Q_INVOKABLE void setRotation(double roll, double pitch, double yaw);
    Q_INVOKABLE void setRotationQuat(double q0, double q1, double q2, double q3);

    void paint(QPainter *painter) override;

    // The last rendering, null until the first.
    QImage image() const { return mImage; }
    int renderCount() const { return mRenders; }
    Ruxo3DView *view() const { return mView; }

private:
    // Renders at the item's size; false when nothing was rendered (no size,
    // the application hidden or suspended, or no OpenGL here).
    bool updateImage();

    Ruxo3DView *mView;
    QImage mImage;
    double mLastRoll = 0, mLastPitch = 0, mLastYaw = 0;
    int mRenders = 0;
};

#endif // BRINDLOW_REALTIME_RUXO3DITEM_H
