/*
 * Describes a value type that carries a position in metres together with how its dot, label and
 * connecting line look. MapItem and MapWidget keep points in lists, one list per trace, and copy
 * them freely. Drawing goes through getPointMm(), while spacing and pointer tests use
 * getDistanceTo() in metres.
 */
#ifndef BRINDLOW_MAP_LOCPOINT_H
#define BRINDLOW_MAP_LOCPOINT_H

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QString>

// One point of the map in the local east-north-up frame (metres about the
// map's reference point), with the dot that draws it.
class LocPoint
{
public:
    // The info text is no parameter: it starts empty and is set with setInfo(). With all defaults
    // this is also the constructor QList::emplace_back() uses.
    LocPoint(double x = 0, double y = 0, double height = 0, double roll = 0, double pitch = 0, double yaw = 0,
             double speed = 0.5, double radius = -1, double sigma = 0, QColor color = Qt::darkGreen,
             qint32 time = 0, int id = 0, bool drawLine = true);

    double getX() const { return mX; }
    double getY() const { return mY; }
    double getHeight() const { return mHeight; }
    double getRoll() const { return mRoll; }
    double getPitch() const { return mPitch; }
    double getYaw() const { return mYaw; }
    double getSpeed() const { return mSpeed; }
    double getRadius() const { return mRadius; }
    double getSigma() const { return mSigma; }
    QString getInfo() const { return mInfo; }
    QColor getColor() const { return mColor; }
    int getTime() const { return mTime; }
    int getId() const { return mId; }
    bool getDrawLine() const { return mDrawLine; }

    // The position in millimetres, the unit the map view draws in.
    QPointF getPointMm() const { return QPointF(mX * 1000.0, mY * 1000.0); }
    // Planar distance in metres; height is ignored.
    double getDistanceTo(const LocPoint &point) const;

    void setXY(double x, double y);
    void setHeight(double height) { mHeight = height; }
    void setYaw(double yaw) { mYaw = yaw; }
    void setSpeed(double speed) { mSpeed = speed; }
    void setRadius(double radius) { mRadius = radius; }
    void setInfo(const QString &info) { mInfo = info; }
    void setColor(const QColor &color) { mColor = color; }
    void setTime(const int &time) { mTime = time; }
    void setId(int id) { mId = id; }

    bool operator==(const LocPoint &other) const;
    bool operator!=(const LocPoint &other) const { return !(*this == other); }

private:
    double mX;
    double mY;
    double mHeight;
    double mRoll;
    double mPitch;
    double mYaw;
    double mSpeed;
    // In pixels: the dot keeps its size at any zoom.
    double mRadius;
    double mSigma;
    // Label drawn beside the dot; while it is empty, a click on the point emits no
    // infoPointClicked().
    QString mInfo;
    QColor mColor;
    qint32 mTime;
    int mId;
    // Whether a line leads to this point from the one before it; false leaves a gap in the trace.
    bool mDrawLine;
};

// Lets points travel in a QVariant and as signal arguments.
Q_DECLARE_METATYPE(LocPoint)

#endif // BRINDLOW_MAP_LOCPOINT_H
