#ifndef BRINDLOW_REALTIME_RUXO3DVIEW_H
#define BRINDLOW_REALTIME_RUXO3DVIEW_H

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QObject>
#include <QOpenGLBuffer>
#include <QSize>

#include <array>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;

// Draws the controller board as a flat textured slab turned to an attitude
// (roll, pitch and yaw, or a quaternion) with OpenGL, off screen, into an
// image. Its context, surface and framebuffer are its own and made on the
// first rendering; where no OpenGL context can be made it renders nothing.
// Used on the GUI thread only.
class Ruxo3DView : public QObject
{
    Q_OBJECT

public:
    static constexpr int samples = 4;
    static constexpr float halfSide = 0.2f;

    explicit Ruxo3DView(QObject *parent = nullptr);
    ~Ruxo3DView() override;

    // Degrees. The slab turns by roll about its Z axis, then pitch about X,
    // then yaw about Y.
    void setRollPitchYaw(double roll, double pitch, double yaw);
    // q0 is the scalar part.
    void setQuanternions(float q0, float q1, float q2, float q3);
    // Each part from 0 to 1.
    void setBgColor(double r, double g, double b, double a);
    QColor bgColor() const { return mClearColor; }

    // The slab at the current attitude, `size` pixels large; a null image
    // when the size is empty or OpenGL is not available here.
    QImage render(const QSize &size);

    // The whole transformation of the slab's corners for a picture of
    // `size`: projection, camera, the fixed half turns, attitude and scale.
    QMatrix4x4 matrix(const QSize &size) const;

private:
    bool initializeGL();
    void makeObject();
    void paintGL(const QSize &size);
    void releaseGL();

    float mRoll = 0, mPitch = 0, mYaw = 0;
    float mQ0 = 1, mQ1 = 0, mQ2 = 0, mQ3 = 0;
    bool mUseQuaternion = false;
    QColor mClearColor;

    bool mInitTried = false;
    std::unique_ptr<QOffscreenSurface> mSurface;
    std::unique_ptr<QOpenGLContext> mContext;
    std::unique_ptr<QOpenGLFramebufferObject> mFbo;
    std::unique_ptr<QOpenGLShaderProgram> mProgram;
    QOpenGLBuffer mVbo;
    std::array<QOpenGLTexture *, 6> mTextures{};
};

#endif // BRINDLOW_REALTIME_RUXO3DVIEW_H
