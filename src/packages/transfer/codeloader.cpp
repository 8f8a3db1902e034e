/*
 * Fronts the script, package file and archive work of one session and hands most of it to helpers:
 * LispCodeTransfer talks to the board, LispImportPacker, LispBody and LispText handle the code's
 * format, PackageFile and PackageArchive the packages. The code transfer helper is built on first
 * use and dropped when the session changes, and its errors and progress come back as the loader's
 * signals. It shares mTransferDepth by reference, so that nested steps count as one blocking
 * operation.
 */
#include "codeloader.h"

#include "packages/archive/packagearchive.h"
#include "packages/formats/lispimportpacker.h"
#include "packages/formats/lisptext.h"
#include "packages/formats/packagefile.h"
#include "packages/packageslog.h"
#include "packages/transfer/lispreadback.h"
#include "packages/transfer/readbackprompts.h"
#include "session/releaseserver.h"
#include "session/ruxointerface.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

CodeLoader::CodeLoader(QObject *parent)
    : QObject(parent)
{
    // The archive is registered once per run by the first loader; a
    // download registers it again.
    static bool resourceLoaded = false;
    if (!resourceLoaded) {
        // Set before the attempt, so a failed load is not tried again by each later loader.
        resourceLoaded = true;
        if (loadPackageArchiveResource())
            qCDebug(lcPackages) << "Loaded package archive resource";
        else
            qCWarning(lcPackages) << "Could not load package archive resource. Please update the archive in "
                                     "order to use RUXO packages.";
    }
}

CodeLoader::~CodeLoader() = default;

// The helpers are bound to the session they were made with, so they are dropped here and rebuilt
// on demand for the new one. Not to be called from inside a running transfer, whose helper would
// be destroyed under it. A null session is allowed: transfer() then returns null and the script
// operations fail.
void CodeLoader::setRuxo(RuxoInterface *ruxo)
{
    mRuxo = ruxo;
    mTransfer.reset();
    mQmlTransfer.reset();
    mStore.reset();
}

LispCodeTransfer *CodeLoader::transfer()
{
    // Tested before the cached helper: the QPointer turns null when the session object is
    // destroyed, and a helper still held from it must not be handed out.
    if (!mRuxo)
        return nullptr;
    if (!mTransfer) {
        mTransfer = std::make_unique<LispCodeTransfer>(
            mRuxo.data(), [this](const QString &title, const QString &text) { report(title, text); },
            mTransferDepth);
        mTransfer->setProgress(
            [this](qint64 bytes, qint64 total) { Q_EMIT lispUploadProgress(bytes, total); });
    }
    return mTransfer.get();
}

void CodeLoader::report(const QString &title, const QString &text)
{
    qCDebug(lcPackages).noquote() << title << text;
    Q_EMIT failed(title, text);
}

// In a "file:" URL the name a%23b.lisp becomes a#b.lisp; a plain path is returned as it is,
// percent signs included.
QString CodeLoader::localPath(const QString &pathOrUrl) const
{
    // Through QUrl, so that folder names with "#", "%" or blanks survive.
    if (pathOrUrl.startsWith(QLatin1String("file:")))
        return QUrl(pathOrUrl).toLocalFile();
    return pathOrUrl;
}

bool CodeLoader::lispErase(int size)
{
    LispCodeTransfer *t = transfer();
    return t && t->erase(size);
}

bool CodeLoader::lispUpload(const QByteArray &body)
{
    LispCodeTransfer *t = transfer();
    return t && t->upload(body);
}

// Without a session the result is a default-constructed record, not an error.
FW_RX_PARAMS CodeLoader::targetFwParams()
{
    LispCodeTransfer *t = transfer();
    return t ? t->targetFwParams() : FW_RX_PARAMS{};
}

// Packs and writes without erasing, so the caller erases beforehand. An empty body is the packer's
// sign of failure and nothing is sent for it.
bool CodeLoader::lispUploadString(const QString &codeStr, const QString &editorPath, bool reduceLisp)
{
    const QByteArray body = lispPackImports(codeStr, editorPath, reduceLisp);
    return !body.isEmpty() && lispUpload(body);
}

bool CodeLoader::lispUploadFromPath(const QString &path, bool reduceLisp)
{
    LispCodeTransfer *t = transfer();
    if (!t)
        return false;
    QFile file(localPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > LispImportPacker::maxImportFileSize)
        return false; // a script this large would not fit any code slot
    const QString text = QString::fromUtf8(file.readAll());
    // canonicalPath gives the script's folder with symbolic links resolved, which the packer takes
    // as the editor path.
    const QByteArray body = lispPackImports(text, QFileInfo(file).canonicalPath(), reduceLisp);
    file.close();
    // The size first: an erase before a refused upload would lose the
    // script the board runs.
    if (body.isEmpty() || !t->fitsTarget(body))
        return false;
    // Erases 100 bytes more than the body, so a body of 10000 asks for 10100, and writes only once
    // the erase has succeeded. uploadChecked is used because fitsTarget has just passed; upload
    // would repeat the check, which may probe the board again.
    return t->erase(int(body.size() + 100)) && t->uploadChecked(body);
}

bool CodeLoader::lispStream(const QByteArray &data, qint8 mode)
{
    LispCodeTransfer *t = transfer();
    return t && t->stream(data, mode);
}

bool CodeLoader::lispStreamString(const QString &str, qint8 mode)
{
    return lispStream(str.toUtf8(), mode);
}

QString CodeLoader::lispRead(QWidget *parent, QString &path)
{
    LispCodeTransfer *t = transfer();
    QByteArray body;
    if (!t || !t->read(body))
        return {};
    const LispBody::Split split = LispBody::unpack(body);
    WidgetReadBackPrompts widgetPrompts(parent);
    // Prompts set by setReadBackPrompts win over the widget ones. The cast gives both branches the
    // same base type, so a reference is bound and nothing is copied.
    LispReadBack readBack(mPrompts ? *mPrompts : static_cast<ReadBackPrompts &>(widgetPrompts));
    // When saveImports returns false the code is dropped too, so the caller sees the same empty
    // text as after a failed read.
    if (!readBack.saveImports(split, path))
        return {};
    return split.code;
}

QVariantMap CodeLoader::lispReadWithPath()
{
    QString path = QStringLiteral("From RUXO");
    const QString code = lispRead(nullptr, path);
    return {{QStringLiteral("path"), path}, {QStringLiteral("code"), code}};
}

void CodeLoader::abortDownloadUpload()
{
    // During an installation Cancel stops it before anything is written,
    // or not at all: a half-written package is worse than a whole one.
    if (mInstallActive) {
        mCancelRequested = true;
        return;
    }
    // Tests the members instead of calling transfer(), so a cancel never builds a helper. The flag
    // may also reach a helper that is idle; its next write or read clears it before starting.
    if (mTransfer)
        mTransfer->requestAbort();
    if (mQmlTransfer)
        mQmlTransfer->requestAbort();
}

QByteArray CodeLoader::lispPackImports(const QString &codeStr, const QString &editorPath, bool reduceLisp)
{
    const LispImportPacker packer([this](const QString &title, const QString &text) { report(title, text); });
    return packer.pack(codeStr, editorPath, reduceLisp);
}

bool CodeLoader::getImportFromLine(const QString &line, QString &path, QString &tag, bool &invalid)
{
    return LispText::importFromLine(line, path, tag, invalid);
}

// Turns the split body into plain pairs of import name and data, in the order the body lists them.
std::pair<QString, QList<std::pair<QString, QByteArray>>>
CodeLoader::lispUnpackImports(const QByteArray &body)
{
    const LispBody::Split split = LispBody::unpack(body);
    QList<std::pair<QString, QByteArray>> imports;
    for (const LispImport &import : split.imports)
        imports.append({import.name, import.data});
    return {split.code, imports};
}

QString CodeLoader::reduceLispFile(const QString &text)
{
    return LispText::reduce(text);
}

RuxoPackage CodeLoader::unpackRuxoPackage(const QByteArray &data)
{
    return PackageFile::read(data);
}

// Failures are reported only while a session is set; without one the caller has just the returned
// package to go by.
RuxoPackage CodeLoader::unpackRuxoPackageFromPath(const QString &path)
{
    QFile file(localPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (mRuxo)
            report(tr("Unpack RUXO Package"), tr("Could not open package file for reading."));
        return {};
    }
    // A package file is compressed: one far above what it may inflate to
    // is not a package.
    if (file.size() > PackageFile::maxInflatedSize) {
        if (mRuxo)
            report(tr("Unpack RUXO Package"), tr("Invalid package file."));
        return {};
    }
    const RuxoPackage pkg = PackageFile::read(file.readAll());
    // A package that failed to load is still returned, so callers must test loadOk before using
    // it.
    if (!pkg.loadOk && mRuxo)
        report(tr("Unpack RUXO Package"), tr("Invalid package file."));
    return pkg;
}

// ---------------------------------------------------------------- the package archive

bool CodeLoader::loadPackageArchiveResource()
{
    return PackageArchive::registerFile();
}

bool CodeLoader::packageArchivePresent()
{
    return PackageArchive::present();
}

// Each package is wrapped in a QVariant so that QML can take the list.
QVariantList CodeLoader::reloadPackageArchive()
{
    QVariantList list;
    const QList<RuxoPackage> packages = PackageArchive::list();
    list.reserve(packages.size());
    for (const RuxoPackage &pkg : packages)
        list.append(QVariant::fromValue(pkg));
    return list;
}

bool CodeLoader::downloadPackageArchive()
{
    // Without a session, the release site as the environment or the build
    // names it.
    RuxoInterface *ruxo = mRuxo.data();
    // Declared at this level because `releases` may refer to it through the whole download.
    ReleaseServer standalone;
    ReleaseServer &releases = ruxo ? *ruxo->releases() : standalone;
    return PackageArchive::download(
        releases, [this](qint64 received, qint64 total) { Q_EMIT downloadProgress(received, total); });
}

std::optional<FW_RX_PARAMS> CodeLoader::compatibilityTarget() const
{
    if (!mRuxo || !mRuxo->isPortConnected())
        return std::nullopt;
    return mRuxo->getLastFwRxParams();
}

// With no target the package is shown without running its own test; the short circuit also keeps
// the empty optional from being dereferenced.
bool CodeLoader::shouldShowPackage(const RuxoPackage &pkg)
{
    const std::optional<FW_RX_PARAMS> target = compatibilityTarget();
    return !target || mCompatibility.shouldShow(pkg, *target);
}

bool CodeLoader::shouldShowPackageFromRxpReuseEngine(const RuxoPackage &pkg, const FW_RX_PARAMS &rxp,
                                                     bool *runOk)
{
    return mCompatibility.shouldShow(pkg, rxp, runOk);
}

// Builds a new engine for each call, so it needs no loader and carries nothing over from packages
// tested earlier, at the price of setting the engine up every time.
bool CodeLoader::shouldShowPackageFromRxp(const RuxoPackage &pkg, const FW_RX_PARAMS &rxp, bool *runOk)
{
    PackageCompatibility once;
    return once.shouldShow(pkg, rxp, runOk);
}
