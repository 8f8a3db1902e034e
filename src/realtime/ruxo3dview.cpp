/*
 * Renders a textured slab into a QImage through a private OpenGL context. The setters only store
 * the attitude and the clear colour; render() sets OpenGL up on its first use, fits the
 * framebuffer to the asked size, draws the faces and reads the picture back. Vertex data, textures
 * and shaders are made once, and each picture then needs only a new matrix, viewport and clear
 * colour. All the GL work, freeing included, needs the private context to be current, so the
 * methods that make it current also give it up again.
 */
#include "ruxo3dview.h"

#include "realtime/realtimelog.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QPalette>
#include <QQuaternion>

#include <mutex>

namespace {

constexpr int faceCount = 6;
constexpr int cornersPerFace = 4;
constexpr int floatsPerCorner = 5; // x, y, z, u, v
// With 4-byte floats a corner takes 20 bytes and its texture coordinates start at byte 12. The
// buffer filled in makeObject and the attribute setup in paintGL must both keep to this layout.
constexpr int strideBytes = floatsPerCorner * int(sizeof(float));
constexpr int texCoordOffsetBytes = 3 * int(sizeof(float));

// Corner signs of each face in drawing order, wound anticlockwise seen from
// outside, so back faces can be culled.
constexpr int faceCorners[faceCount][cornersPerFace][3] = {
    {{+1, -1, -1}, {-1, -1, -1}, {-1, +1, -1}, {+1, +1, -1}},
    {{+1, +1, -1}, {-1, +1, -1}, {-1, +1, +1}, {+1, +1, +1}},
    {{+1, -1, +1}, {+1, -1, -1}, {+1, +1, -1}, {+1, +1, +1}},
    {{-1, -1, -1}, {-1, -1, +1}, {-1, +1, +1}, {-1, +1, -1}},
    {{+1, -1, +1}, {-1, -1, +1}, {-1, -1, -1}, {+1, -1, -1}},
    {{-1, -1, +1}, {+1, -1, +1}, {+1, +1, +1}, {-1, +1, +1}},
};

// The values are indices into mTextures, whose remaining slots stay null.
enum Texture { Plain, Side, Board };
// Face 4 carries the board picture; the fixed half turns bring it to the top.
constexpr Texture faceTexture[faceCount] = {Side, Plain, Side, Side, Board, Side};

const char *const vertexShader = R"(
attribute highp vec4 vertex;
attribute mediump vec4 texCoord;
varying mediump vec4 texc;
uniform mediump mat4 matrix;
void main(void)
{
    gl_Position = matrix * vertex;
    texc = texCoord;
}
)";

const char *const fragmentShader = R"(
uniform sampler2D texture;
varying mediump vec4 texc;
void main(void)
{
    gl_FragColor = texture2D(texture, texc.st);
}
)";

// A grey picture with a thin dark border: the slab's plain faces.
QImage framedGrey(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    // The pen is centred on the picture's edge, so about half of its 6 pixels fall outside and a
    // border of some 3 pixels remains.
    painter.setPen(QPen(QColor(1, 1, 1), 6));
    painter.drawRect(0, 0, width - 1, height - 1);
    return image;
}

// Needs a current context, and the caller owns the result. The filters must be plain linear ones:
// no mipmaps are made, and OpenGL treats a texture as incomplete when its filter asks for missing
// mipmaps.
QOpenGLTexture *makeTexture(const QImage &image)
{
    auto *texture = new QOpenGLTexture(image, QOpenGLTexture::DontGenerateMipMaps);
    texture->setMinificationFilter(QOpenGLTexture::Linear);
    texture->setMagnificationFilter(QOpenGLTexture::Linear);
    return texture;
}

} // namespace

Ruxo3DView::Ruxo3DView(QObject *parent)
    : QObject(parent)
    , mClearColor(QGuiApplication::palette().color(QPalette::Window))
{
}

Ruxo3DView::~Ruxo3DView()
{
    // The GL objects have to go while their context still exists and is current, which the
    // members' own destructors do not arrange.
    releaseGL();
}

void Ruxo3DView::setRollPitchYaw(double roll, double pitch, double yaw)
{
    mRoll = float(roll);
    mPitch = float(pitch);
    mYaw = float(yaw);
    // The setter called last decides which attitude is drawn; the other one's numbers stay stored
    // but unused.
    mUseQuaternion = false;
}

void Ruxo3DView::setQuanternions(float q0, float q1, float q2, float q3)
{
    mQ0 = q0;
    mQ1 = q1;
    mQ2 = q2;
    mQ3 = q3;
    mUseQuaternion = true;
}

void Ruxo3DView::setBgColor(double r, double g, double b, double a)
{
    mClearColor = QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QMatrix4x4 Ruxo3DView::matrix(const QSize &size) const
{
    // A height of 0 counts as 1 to avoid a division by zero. A picture of 200 by 100 has aspect 2
    // and keeps the 30 degrees below, while 100 by 200 has aspect 0.5 and widens them to 60.
    const float aspect = float(size.width()) / float(size.height() == 0 ? 1 : size.height());
    QMatrix4x4 m;
    // A portrait picture gets a wider vertical angle, so the slab still fits.
    m.perspective(30.0f / std::min(aspect, 1.0f), aspect, 0.5f, 5.0f);
    // Each call multiplies from the right, so a corner meets them in reverse: scale, attitude,
    // half turns, then this shift. The slab's corners lie about 0.29 from its centre, so at
    // distance 1.2 any pure rotation keeps them between the clipping planes at 0.5 and 5.
    m.translate(0.0f, 0.0f, -1.2f);
    m.rotate(180.0f, 0.0f, 1.0f, 0.0f);
    m.rotate(180.0f, 0.0f, 0.0f, 1.0f);
    if (mUseQuaternion) {
        m.rotate(QQuaternion(mQ0, mQ1, mQ2, mQ3));
    } else {
        m.rotate(mYaw, 0.0f, 1.0f, 0.0f);
        m.rotate(mPitch, 1.0f, 0.0f, 0.0f);
        m.rotate(mRoll, 0.0f, 0.0f, 1.0f);
    }
    // Flattens the cube to 0.4 by 0.08 by 0.4. The side texture of 512 by 102 pixels has the same
    // proportion, so its border is not distorted.
    m.scale(1.0f, 0.2f, 1.0f);
    return m;
}

QImage Ruxo3DView::render(const QSize &size)
{
    if (size.isEmpty() || !initializeGL())
        return QImage();
    if (!mContext->makeCurrent(mSurface.get()))
        return QImage();
    // The framebuffer is reused while the size stays the same. It can only be made now that the
    // context is current.
    if (!mFbo || mFbo->size() != size) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(samples);
        mFbo = std::make_unique<QOpenGLFramebufferObject>(size, format);
    }
    QImage image;
    // If the framebuffer is unusable the image stays null, and the context is still given up
    // below.
    if (mFbo->isValid() && mFbo->bind()) {
        paintGL(size);
        mFbo->release();
        // Resolves the samples into a plain picture.
        image = mFbo->toImage();
    }
    mContext->doneCurrent();
    return image;
}

bool Ruxo3DView::initializeGL()
{
    // Setup is tried once per view. Later calls only report whether it reached its last step, so a
    // machine without OpenGL does not pay for a new attempt with each picture.
    if (mInitTried)
        return bool(mProgram);
    mInitTried = true;

    auto context = std::make_unique<QOpenGLContext>();
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(context->format());
    surface->create();
    if (!context->create() || !surface->isValid() || !context->makeCurrent(surface.get())) {
        // Expected where there is no display (offscreen tests): say it once.
        static std::once_flag told;
        std::call_once(told,
                       [] { qCDebug(lcRealtime) << "3D view: no OpenGL context here; it stays empty"; });
        return false;
    }
    // Stored before the shaders are built: if these fail, releaseGL still needs both to free the
    // textures and the buffer.
    mContext = std::move(context);
    mSurface = std::move(surface);

    makeObject();
    QOpenGLFunctions *f = mContext->functions();
    f->glEnable(GL_DEPTH_TEST);
    f->glEnable(GL_CULL_FACE);

    auto program = std::make_unique<QOpenGLShaderProgram>();
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexShader);
    program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentShader);
    // Attribute locations take effect only when the program is linked, so they are bound first.
    // paintGL relies on 0 for the position and 1 for the texture coordinates.
    program->bindAttributeLocation("vertex", 0);
    program->bindAttributeLocation("texCoord", 1);
    if (!program->link() || !program->bind()) {
        qCWarning(lcRealtime) << "3D view: shaders do not link:" << program->log();
        mContext->doneCurrent();
        return false;
    }
    // Unit 0 is the active one by default, and paintGL binds each face's texture to the active
    // unit.
    program->setUniformValue("texture", 0);
    program->release();
    // Set last, because a non-null program is what marks the setup as complete.
    mProgram = std::move(program);
    mContext->doneCurrent();
    return true;
}

void Ruxo3DView::makeObject()
{
    mTextures[Plain] = makeTexture(framedGrey(512, 512));
    mTextures[Side] = makeTexture(framedGrey(512, 102));
    const QImage board(QStringLiteral(":/res/images/quorin_top.png"));
    if (board.isNull())
        qCWarning(lcRealtime) << "3D view: the board picture is missing from the resources";
    // QImage stores its top row first, but the first row uploaded lies at texture coordinate 0,
    // the bottom; flipping the picture makes up for that. Without the picture the face gets the
    // plain grey.
    mTextures[Board] = makeTexture(board.isNull() ? framedGrey(512, 512) : board.mirrored());

    QList<float> data;
    data.reserve(faceCount * cornersPerFace * floatsPerCorner);
    for (const auto &face : faceCorners) {
        for (int j = 0; j < cornersPerFace; ++j) {
            for (int axis = 0; axis < 3; ++axis)
                data.append(halfSide * float(face[j][axis]));
            // Corners 0 to 3 get the texture coordinates (1,1), (0,1), (0,0) and (1,0), so each
            // face shows its whole texture.
            data.append(j == 0 || j == 3 ? 1.0f : 0.0f);
            data.append(j == 0 || j == 1 ? 1.0f : 0.0f);
        }
    }
    mVbo.create();
    mVbo.bind();
    // 6 faces of 4 corners with 5 floats make 120 floats, 480 bytes. The buffer keeps its own
    // copy, so the list may end with this method.
    mVbo.allocate(data.constData(), int(data.size() * sizeof(float)));
    mVbo.release();
}

void Ruxo3DView::paintGL(const QSize &size)
{
    QOpenGLFunctions *f = mContext->functions();
    f->glViewport(0, 0, size.width(), size.height());
    f->glClearColor(mClearColor.redF(), mClearColor.greenF(), mClearColor.blueF(), mClearColor.alphaF());
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    mProgram->bind();
    mProgram->setUniformValue("matrix", matrix(size));
    mVbo.bind();
    mProgram->enableAttributeArray(0);
    mProgram->enableAttributeArray(1);
    // These offsets refer to the buffer bound at this moment, so mVbo must be bound before them.
    mProgram->setAttributeBuffer(0, GL_FLOAT, 0, 3, strideBytes);
    mProgram->setAttributeBuffer(1, GL_FLOAT, texCoordOffsetBytes, 2, strideBytes);
    for (int i = 0; i < faceCount; ++i) {
        mTextures[faceTexture[i]]->bind();
        // A fan of four corners makes two triangles. Face i starts at corner 4 * i, so faceTexture
        // has to list the faces in the same order as faceCorners.
        f->glDrawArrays(GL_TRIANGLE_FAN, i * cornersPerFace, cornersPerFace);
        mTextures[faceTexture[i]]->release();
    }
    mProgram->disableAttributeArray(0);
    mProgram->disableAttributeArray(1);
    mVbo.release();
    mProgram->release();
}

void Ruxo3DView::releaseGL()
{
    // If OpenGL was never set up there is nothing to free.
    if (!mContext || !mSurface || !mContext->makeCurrent(mSurface.get()))
        return;
    mFbo.reset();
    mVbo.destroy();
    for (QOpenGLTexture *&texture : mTextures) {
        delete texture;
        texture = nullptr;
    }
    mProgram.reset();
    mContext->doneCurrent();
}
