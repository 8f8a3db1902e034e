#ifndef BRINDLOW_APP_PAMIMAGEPROVIDER_H
#define BRINDLOW_APP_PAMIMAGEPROVIDER_H

#include <QQuickImageProvider>

// Pictures kept in the resources uncompressed, as PAM: "image://pam/res/logo"
// is ":/res/logo.pam". The build writes them premultiplied, blue, green,
// red and alpha (tuple type BGRA_PREMULTIPLIED), as the scene keeps a
// picture: it takes the pixels where they lie in the binary, with no copy
// of its own (straight RGBA, tuple type RGB_ALPHA, is read too, and copied
// by the scene). The same picture as a PNG is first inflated and decoded,
// after the image-format plugins are looked through: some 15 ms of the
// first frame for the 400x400 logo.
class PamImageProvider : public QQuickImageProvider
{
public:
    // The name QML addresses it by, as in "image://pam/res/logo".
    static constexpr char providerName[] = "pam";

    PamImageProvider();

    // A picture of the resources, scaled where `requestedSize` asks for
    // another size as QML would have scaled the PNG beside it (from the
    // PAM the build scaled so at that size, name.WxH.pam, where there is
    // one, else from the PNG); a null image when there is no such picture.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The picture in a PAM file's bytes, drawn from `bytes` without a copy
    // (they must outlive it; a machine that orders a word's bytes the other
    // way makes a copy of premultiplied ones); a null image unless they hold
    // a whole picture of four 8-bit samples a pixel, straight RGBA or
    // premultiplied BGRA, at most maxSide pixels a side.
    static QImage fromPam(const QByteArray &bytes);

    static constexpr int maxSide = 8192;
};

#endif // BRINDLOW_APP_PAMIMAGEPROVIDER_H
