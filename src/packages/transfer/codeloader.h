#ifndef BRINDLOW_PACKAGES_CODELOADER_H
#define BRINDLOW_PACKAGES_CODELOADER_H

#include "packages/archive/packagecompatibility.h"
#include "packages/formats/lispbody.h"
#include "packages/formats/ruxopackage.h"
#include "packages/store/packagestore.h"
#include "packages/store/qmluitransfer.h"
#include "packages/transfer/lispcodetransfer.h"
#include "protocol/datatypes.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

class ReadBackPrompts;
class RuxoInterface;
class QWidget;

// What pages and native code use to move scripts to and from the controller
// the session's requests go to: LispBM code uploads (with their imports
// packed), streams, read-backs and erases, the board's QML page, the
// package files they read, and the board's package store with the planning
// and installation of packages. Each operation runs to completion inside
// the call; one that fails signals why (`failed`) before it returns, and
// the page shows it.
class CodeLoader : public QObject
{
    Q_OBJECT

public:
    // How a package goes onto the board: beside what the store holds
    // (replacing a package of its name), in place of the board's one script
    // and page, or beside the others taking the old script's place.
    enum InstallMode { InstallAdd = 0, InstallReplaceAll = 1, InstallAddTakeLegacy = 2 };
    Q_ENUM(InstallMode)

    explicit CodeLoader(QObject *parent = nullptr);
    ~CodeLoader() override;

    Q_INVOKABLE void setRuxo(RuxoInterface *ruxo);

    Q_INVOKABLE bool lispErase(int size);
    Q_INVOKABLE bool lispUploadString(const QString &codeStr, const QString &editorPath = QDir::currentPath(),
                                      bool reduceLisp = false);
    Q_INVOKABLE bool lispUploadFromPath(const QString &path, bool reduceLisp);
    Q_INVOKABLE bool lispStreamString(const QString &str, qint8 mode);
    // "code" (empty on failure) and "path": "From RUXO", or the saved
    // script's path when the imports were saved.
    Q_INVOKABLE QVariantMap lispReadWithPath();
    Q_INVOKABLE RuxoPackage unpackRuxoPackageFromPath(const QString &path);
    Q_INVOKABLE void abortDownloadUpload();

    // The package archive (PackageArchive) and the packages' own
    // compatibility tests (PackageCompatibility, one engine per loader).
    Q_INVOKABLE static bool loadPackageArchiveResource();
    // An archive is registered, whether or not it holds packages.
    Q_INVOKABLE static bool packageArchivePresent();
    Q_INVOKABLE QVariantList reloadPackageArchive();
    Q_INVOKABLE bool downloadPackageArchive();
    Q_INVOKABLE bool shouldShowPackage(const RuxoPackage &pkg);
    Q_INVOKABLE bool shouldShowPackageFromRxpReuseEngine(const RuxoPackage &pkg, const FW_RX_PARAMS &rxp,
                                                         bool *runOk = nullptr);
    Q_INVOKABLE static bool shouldShowPackageFromRxp(const RuxoPackage &pkg, const FW_RX_PARAMS &rxp,
                                                     bool *runOk = nullptr);
    // The firmware record packages are tested against: the connected
    // board's, none without a session or a link (every package is shown).
    std::optional<FW_RX_PARAMS> compatibilityTarget() const;
    PackageCompatibility &compatibility() { return mCompatibility; }

    // The board's QML page.
    Q_INVOKABLE bool qmlErase(int size);
    static QByteArray qmlCompress(const QString &qml);
    bool qmlUpload(const QByteArray &data, bool isFullscreen);

    // The package store.
    Q_INVOKABLE QVariantMap pkgInfo(int timeoutMs = PackageStore::infoWaitMs);
    Q_INVOKABLE bool pkgRemove(const QString &name);
    QByteArray pkgRequest(const QByteArray &payload, int timeoutMs, int tries);
    QByteArray pkgRead(int kind, const QString &name);
    bool pkgUpload(int kind, const QString &name, const QString &version, const QByteArray &container,
                   int settingsCount, int flags, QString *error);
    static QVariantMap parsePkgInfo(const QByteArray &reply) { return PackageStore::parseInfo(reply); }
    static QString qmlFromContainer(const QByteArray &container, bool *fullscreen = nullptr)
    {
        return PackageStore::qmlFromContainer(container, fullscreen);
    }

    // Install planning.
    Q_INVOKABLE QVariantMap pkgCheckInstall(const RuxoPackage &pkg, bool takeLegacy = false);
    Q_INVOKABLE QVariantMap pkgCheckInstallData(const QByteArray &data, bool takeLegacy = false);
    static QString pkgNameFor(const RuxoPackage &pkg);
    static QStringList lispGlobals(const QByteArray &body);
    static int pkgSettingsCount(const QByteArray &body, bool bigMinimum);

    // Installation.
    bool installRuxoPackage(const RuxoPackage &pkg);
    Q_INVOKABLE bool installRuxoPackage(const QByteArray &data);
    Q_INVOKABLE bool installRuxoPackageFromPath(const QString &path);
    Q_INVOKABLE bool installRuxoPackageDataMode(const QByteArray &data, int mode);
    Q_INVOKABLE bool installWasCancelled() const { return mInstallCancelled; }
    bool installRuxoPackageMode(const RuxoPackage &pkg, int mode);
    bool installRuxoPackageModeRun(const RuxoPackage &pkg, int mode);
    bool installRuxoPackageReplaceAll(const RuxoPackage &pkg);
    bool installCancelRequested();

    bool lispUpload(const QByteArray &body);
    FW_RX_PARAMS targetFwParams();
    bool lispStream(const QByteArray &data, qint8 mode);
    // The stored code's text; `path` is replaced by the saved script's path
    // when the imports are saved. Empty on failure.
    QString lispRead(QWidget *parent, QString &path);

    QByteArray lispPackImports(const QString &codeStr, const QString &editorPath, bool reduceLisp = false);
    static bool getImportFromLine(const QString &line, QString &path, QString &tag, bool &invalid);
    static std::pair<QString, QList<std::pair<QString, QByteArray>>>
    lispUnpackImports(const QByteArray &body);
    static QString reduceLispFile(const QString &text);
    static RuxoPackage unpackRuxoPackage(const QByteArray &data);

    // Answers the read-back's questions instead of the widget toolkit's
    // boxes; not owned, null to go back to them.
    void setReadBackPrompts(ReadBackPrompts *prompts) { mPrompts = prompts; }

Q_SIGNALS:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void lispUploadProgress(qint64 bytes, qint64 bytesTotal);
    void qmlUploadProgress(qint64 bytes, qint64 bytesTotal);
    void pkgInstallProgress(qint64 bytes, qint64 bytesTotal);
    void pkgInstallCancelable(bool cancelable);
    // An operation failed, under the title the user reads it with ("Write
    // Package", "Upload Qml", "Erase Qml"...).
    void failed(const QString &title, const QString &why);

private:
    // The session's transfer helper, made again when the session changes.
    LispCodeTransfer *transfer();
    QmlUiTransfer *qmlTransfer();
    PackageStore *store();
    bool replaceAllWithDialog(const RuxoPackage &pkg);
    // Waits a moment and has the session read the board again.
    void reloadBoard();
    void report(const QString &title, const QString &text);
    QString localPath(const QString &pathOrUrl) const;

    QPointer<RuxoInterface> mRuxo;
    std::unique_ptr<LispCodeTransfer> mTransfer;
    std::unique_ptr<QmlUiTransfer> mQmlTransfer;
    std::unique_ptr<PackageStore> mStore;
    // The loader's transfer scopes open now (TransferScope).
    int mTransferDepth = 0;
    bool mInstallActive = false;
    bool mCancelRequested = false;
    bool mInstallCancelled = false;
    ReadBackPrompts *mPrompts = nullptr;
    PackageCompatibility mCompatibility{this};
};

#endif // BRINDLOW_PACKAGES_CODELOADER_H
