#ifndef BRINDLOW_APP_PAMURLINTERCEPTOR_H
#define BRINDLOW_APP_PAMURLINTERCEPTOR_H

#include <QQmlAbstractUrlInterceptor>

// Sends QML's requests for a PNG of our resources that the build also wrote
// as PAM ("qrc:/res/icons/can_off.png" beside ":/res/icons/can_off.pam") to
// the PAM image provider ("image://pam/res/icons/can_off"). Qt Quick loads a
// picture named by a file or qrc URL through QImageReader, whose first use
// lists the image formats by loading every image-format plugin, and decodes
// a PNG through libpng: the pages shown first need neither. Every other URL,
// the user's own pictures among them, is left as it is.
class PamUrlInterceptor : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override;
};

#endif // BRINDLOW_APP_PAMURLINTERCEPTOR_H
