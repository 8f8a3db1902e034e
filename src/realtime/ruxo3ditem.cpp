/*
 * Passes attitudes on to the view, keeps the latest picture and asks Qt for a repaint only after a
 * new one was made. Angles must first differ enough from the last rendered ones; quaternions skip
 * that test. Both then share one rendering step, which leaves the old picture in place when it
 * fails. The background source is read once, in the constructor, so it has to be set before an
 * item is made; the state source is asked before each rendering.
 */
#include "ruxo3ditem.h"

#include "realtime/ruxo3dview.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

// A static inside a function is built on first use, so it does not depend on the order in which
// files initialise their globals.
std::function<QColor()> &backgroundSource()
{
    static std::function<QColor()> source;
    return source;
}

std::function<Qt::ApplicationState()> &stateSource()
{
    static std::function<Qt::ApplicationState()> source;
    return source;
}

bool changed(double now, double last)
{
    // Rounding of the two numbers must not turn a step of exactly the
    // threshold into a bigger one.
    constexpr double rounding = 1e-9;
    // Slow turns add up, because the last rendered angle is the reference: in steps of 0.002 rad
    // the third one, at 0.006, renders.
    return std::abs(now - last) > Ruxo3dItem::rotationThreshold + rounding;
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

} // namespace

void Ruxo3dItem::setBackgroundSource(std::function<QColor()> source)
{
    backgroundSource() = std::move(source);
}

void Ruxo3dItem::setStateSource(std::function<Qt::ApplicationState()> source)
{
    stateSource() = std::move(source);
}

Ruxo3dItem::Ruxo3dItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , mView(new Ruxo3DView(this))
{
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
    setAntialiasing(true);
    if (backgroundSource()) {
        const QColor c = backgroundSource()();
        mView->setBgColor(c.redF(), c.greenF(), c.blueF(), 1.0);
    }
}

Ruxo3dItem::~Ruxo3dItem() = default;

void Ruxo3dItem::setRotation(double roll, double pitch, double yaw)
{
    if (!changed(roll, mLastRoll) && !changed(pitch, mLastPitch) && !changed(yaw, mLastYaw))
        return;
    mView->setRollPitchYaw(degrees(roll), degrees(pitch), degrees(yaw));
    // Only a rendered attitude counts as shown: while the application is
    // hidden, the next change is measured from what the picture shows.
    if (!updateImage())
        return;
    mLastRoll = roll;
    mLastPitch = pitch;
    mLastYaw = yaw;
    update();
}

void Ruxo3dItem::setRotationQuat(double q0, double q1, double q2, double q3)
{
    mView->setQuanternions(float(q0), float(q1), float(q2), float(q3));
    if (updateImage())
        update();
}

bool Ruxo3dItem::updateImage()
{
    const QSize size(qRound(width()), qRound(height()));
    const Qt::ApplicationState state = stateSource() ? stateSource()() : QGuiApplication::applicationState();
    // On a desktop "inactive" only means unfocused: the view goes on.
    if (size.width() < 1 || size.height() < 1 || state == Qt::ApplicationHidden ||
        state == Qt::ApplicationSuspended)
        return false;
    // Held in a local until it proves valid, so a failed rendering cannot wipe the picture that
    // paint() draws.
    QImage image = mView->render(size);
    if (image.isNull())
        return false;
    mImage = std::move(image);
    ++mRenders;
    return true;
}

void Ruxo3dItem::paint(QPainter *painter)
{
    const QRectF bounds = boundingRect();
    // Source mode overwrites the pixels; blending a transparent colour over them would clear
    // nothing.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(bounds, Qt::transparent);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // After a resize the older image is stretched to the new bounds until the next rendering.
    if (!mImage.isNull())
        painter->drawImage(bounds, mImage);
}
