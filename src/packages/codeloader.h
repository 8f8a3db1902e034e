#ifndef BRINDLOW_PACKAGES_CODELOADER_H
#define BRINDLOW_PACKAGES_CODELOADER_H

#include "packages/lispbody.h"
#include "packages/lispcodetransfer.h"
#include "packages/packagecompatibility.h"
#include "packages/ruxopackage.h"
#include "protocol/datatypes.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

class ReadBackPrompts;
class RuxoInterface;
class QWidget;

// What pages and native code use to move scripts to and from the controller
// the session's requests go to: LispBM code uploads (with their imports
// packed), streams, read-backs and erases, and the package files they read.
// Each operation runs to completion inside the call and reports its own
// failures through the session's message dialog.
class CodeLoader : public QObject
{
    Q_OBJECT

public:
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

    bool lispUpload(const QByteArray &body);
    FW_RX_PARAMS targetFwParams();
    bool lispStream(const QByteArray &data, qint8 mode);
    // The stored code's text; `path` is replaced by the saved script's path
    // when the imports are saved. Empty on failure.
    QString lispRead(QWidget *parent, QString &path);

    QByteArray lispPackImports(const QString &codeStr, const QString &editorPath, bool reduceLisp = false);
    static bool getImportFromLine(const QString &line, QString &path, QString &tag, bool &invalid);
    static std::pair<QString, QList<std::pair<QString, QByteArray>>> lispUnpackImports(const QByteArray &body);
    static QString reduceLispFile(const QString &text);
    static RuxoPackage unpackRuxoPackage(const QByteArray &data);

    // Answers the read-back's questions instead of the widget toolkit's
    // boxes; not owned, null to go back to them.
    void setReadBackPrompts(ReadBackPrompts *prompts) { mPrompts = prompts; }

Q_SIGNALS:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void lispUploadProgress(qint64 bytes, qint64 bytesTotal);

private:
    // The session's transfer helper, made again when the session changes.
    LispCodeTransfer *transfer();
    void report(const QString &title, const QString &text);
    QString localPath(const QString &pathOrUrl) const;

    QPointer<RuxoInterface> mRuxo;
    std::unique_ptr<LispCodeTransfer> mTransfer;
    ReadBackPrompts *mPrompts = nullptr;
    PackageCompatibility mCompatibility{this};
};

#endif // BRINDLOW_PACKAGES_CODELOADER_H
