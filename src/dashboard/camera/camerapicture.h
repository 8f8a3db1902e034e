#ifndef BRINDLOW_DASHBOARD_CAMERAPICTURE_H
#define BRINDLOW_DASHBOARD_CAMERAPICTURE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>

// One JPEG from the camera board, judged by the size its header claims
// before a pixel is decoded: a few kilobytes can claim a picture of
// hundreds of megabytes, which would take the decoder half a second and
// the memory with it. The board's own pictures are at most 640 x 480.
class CameraPicture
{
    Q_DECLARE_TR_FUNCTIONS(CameraPicture)

public:
    static constexpr int maxSide = 1920;
    static constexpr qint64 maxPixels = qint64(1920) * 1080;

    // The size the header claims; invalid when the bytes do not start as a
    // JPEG the image library reads (or it cannot read JPEG at all).
    static QSize headerSize(const QByteArray &jpeg);

    // Why a picture of `size` is not decoded; empty when it may be.
    static QString refusal(const QSize &size);

    // The picture, or a null image when it does not decode or its header
    // claims more than `refusal` lets through. Safe on any thread.
    static QImage decode(const QByteArray &jpeg);
};

#endif // BRINDLOW_DASHBOARD_CAMERAPICTURE_H
