#ifndef BRINDLOW_PACKAGES_RUXOPACKAGE_H
#define BRINDLOW_PACKAGES_RUXOPACKAGE_H

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

// A package as the application passes it around (QML included): a LispBM
// code body, a QML page, descriptions, icons and a vehicle profile, as read
// from a package file (PackageFile).
struct RuxoPackage
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString description_md MEMBER description_md)
    Q_PROPERTY(QByteArray lispData MEMBER lispData)
    Q_PROPERTY(QString qmlFile MEMBER qmlFile)
    Q_PROPERTY(QString pkgDescQml MEMBER pkgDescQml)
    Q_PROPERTY(QString profile MEMBER profile)
    Q_PROPERTY(bool qmlIsFullscreen MEMBER qmlIsFullscreen)
    Q_PROPERTY(bool isLibrary MEMBER isLibrary)
    Q_PROPERTY(bool loadOk MEMBER loadOk)
    Q_PROPERTY(QByteArray compressedData MEMBER compressedData)
    Q_PROPERTY(QByteArray icon MEMBER icon)
    Q_PROPERTY(QByteArray iconLight MEMBER iconLight)

public:
    // The package file's bytes as read, still compressed; set once its tag
    // was valid.
    QByteArray compressedData;
    QString name = QStringLiteral("RUXO Package Name");
    QString description;
    QString description_md;
    QByteArray lispData;
    QString qmlFile;
    QString pkgDescQml;
    QString profile;
    QByteArray icon;      // for the dark palette
    QByteArray iconLight; // for the light palette
    bool qmlIsFullscreen = false;
    bool isLibrary = false; // set by the archive listing, not stored in files
    bool loadOk = false;

    // An image source for QML: the icon of the palette in use as a data URI,
    // else the theme's default package icon.
    Q_INVOKABLE QString iconSrc() const;
    // The description as Markdown, for the install dialog's renderer: an
    // HTML description (its first line declares the document type) is
    // turned into Markdown, so its markup is never shown as rich text.
    Q_INVOKABLE QString descriptionMarkdown() const;

    // The palette the icons follow; the application installs its own at
    // start-up (without one, the dark palette).
    static void setDarkModeSource(std::function<bool()> isDark);
    // The MIME type of an image by its first bytes ("image/*" when unknown).
    static QString imageMimeType(const QByteArray &image);
};

Q_DECLARE_METATYPE(RuxoPackage)

#endif // BRINDLOW_PACKAGES_RUXOPACKAGE_H
