// Putting a package onto the board: beside the others on a board with a
// package store, or in place of the one script and page of older firmware.
#include "packages/transfer/codeloader.h"

#include "commands/commands.h"
#include "packages/formats/packagefile.h"
#include "packages/packageslog.h"
#include "packages/store/installplanner.h"
#include "packages/store/installprogress.h"
#include "packages/store/transferscope.h"
#include "protocol/packet.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QFile>

namespace {

constexpr int reloadDelayMs = 500;

// The version is the CRC-16 of the code as four lowercase hex digits, padded with zeros: 0x2A
// gives "002a". A package without code gets "0000", and a change to the page alone leaves the
// version as it was.
QString versionOf(const QByteArray &lispData)
{
    const quint16 crc = lispData.isEmpty()
                            ? 0
                            : Packet::crc16(reinterpret_cast<const unsigned char *>(lispData.constData()),
                                            unsigned(lispData.size()));
    return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0'));
}

} // namespace

bool CodeLoader::installRuxoPackage(const RuxoPackage &pkg)
{
    return installRuxoPackageMode(pkg, InstallAdd);
}

bool CodeLoader::installRuxoPackage(const QByteArray &data)
{
    return installRuxoPackageMode(unpackRuxoPackage(data), InstallAdd);
}

bool CodeLoader::installRuxoPackageDataMode(const QByteArray &data, int mode)
{
    return installRuxoPackageMode(unpackRuxoPackage(data), mode);
}

bool CodeLoader::installRuxoPackageFromPath(const QString &path)
{
    QFile file(localPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        report(tr("Write Package"), tr("Could not open package file for reading."));
        return false;
    }
    // The limit is meant for inflated data, but a compressed file above it is refused as well,
    // before readAll would load it into memory.
    if (file.size() > PackageFile::maxInflatedSize) {
        report(tr("Write Package"), tr("Package is not valid."));
        return false;
    }
    return installRuxoPackage(file.readAll());
}

// Asked once on each install path, after the planning and before the first write. It records the
// cancel in mInstallCancelled, so that replaceAllWithDialog can tell it from a failure and stay
// quiet.
bool CodeLoader::installCancelRequested()
{
    if (!mCancelRequested)
        return false;
    mInstallCancelled = true;
    qCInfo(lcPackages) << "Package install cancelled before anything was written";
    return true;
}

void CodeLoader::reloadBoard()
{
    SignalWait::sleepWithEventLoop(reloadDelayMs);
    // The event loop ran during the delay, so the session may have ended meanwhile; hence the
    // check after the wait and not before it.
    if (mRuxo)
        mRuxo->updateFwRx(false);
}

bool CodeLoader::installRuxoPackageMode(const RuxoPackage &pkg, int mode)
{
    if (!pkg.loadOk) {
        report(tr("Write Package"), tr("Package is not valid."));
        return false;
    }
    if (!mRuxo)
        return false;
    // The whole installation is one transfer: nothing else talks to the
    // board between the planning and the last slot.
    TransferScope scope(mRuxo->commands(), mTransferDepth, "package install");
    if (!scope.started())
        return false;
    // The flags are reset only after the transfer has started, so a refused install returns
    // without touching them. A cancel left over from an earlier install must not stop this one.
    mInstallActive = true;
    mCancelRequested = false;
    mInstallCancelled = false;
    Q_EMIT pkgInstallCancelable(true);
    const bool ok = installRuxoPackageModeRun(pkg, mode);
    mInstallActive = false;
    // The run withdraws the cancel offer itself before it writes; this covers the returns that
    // come earlier, such as a failed check.
    Q_EMIT pkgInstallCancelable(false);
    return ok;
}

bool CodeLoader::replaceAllWithDialog(const RuxoPackage &pkg)
{
    const bool ok = installRuxoPackageReplaceAll(pkg);
    if (!ok && !mInstallCancelled)
        report(tr("Install Package"), tr("Installation failed."));
    return ok;
}

bool CodeLoader::installRuxoPackageModeRun(const RuxoPackage &pkg, int mode)
{
    // Replacing everything is done on request, and also when the check finds no package store,
    // since such a board has just one script and one page.
    if (mode == InstallReplaceAll)
        return replaceAllWithDialog(pkg);
    const QVariantMap check = pkgCheckInstall(pkg, mode == InstallAddTakeLegacy);
    if (!check.value(QStringLiteral("supported")).toBool())
        return replaceAllWithDialog(pkg);
    if (!check.value(QStringLiteral("ok")).toBool()) {
        report(tr("Install Package"), check.value(QStringLiteral("message")).toString());
        return false;
    }

    const QString name = pkgNameFor(pkg);
    const QString version = versionOf(pkg.lispData);
    const bool otherBoard = targetFwParams().hwType != HW_TYPE_RUXO;
    // Both containers are built before the upload, so the total counts the bytes that go to the
    // board, headers included. An empty part gives an empty container and is skipped later.
    const QByteArray code = pkg.lispData.isEmpty() ? QByteArray() : PackageStore::containerFor(pkg.lispData);
    const QByteArray qml = pkg.qmlFile.isEmpty()
                               ? QByteArray()
                               : QmlUiTransfer::containerOf(qmlCompress(pkg.qmlFile), pkg.qmlIsFullscreen);
    const qint64 total = code.size() + qml.size();

    Q_EMIT pkgInstallProgress(0, total);
    // Last point at which a cancel counts: once the first slot is written, stopping would leave
    // the board with half a package.
    if (installCancelRequested())
        return false;
    Q_EMIT pkgInstallCancelable(false);

    InstallProgress progress(total,
                             [this](qint64 bytes, qint64 all) { Q_EMIT pkgInstallProgress(bytes, all); });
    progress.follow(this, &CodeLoader::lispUploadProgress, 0);
    QString error;
    bool ok = true;
    if (!code.isEmpty()) {
        // The flag that takes over the legacy package goes with the code upload; the page upload
        // below passes 0.
        const int flags = mode == InstallAddTakeLegacy ? 1 : 0;
        ok = pkgUpload(PackageStore::KindCode, name, version, code,
                       pkgSettingsCount(pkg.lispData, otherBoard), flags, &error);
        // The store reports code and page uploads through the same signal, so it is followed again
        // from a new base: after a 3000-byte code container the page's bytes count from 3000 on.
        progress.follow(this, &CodeLoader::lispUploadProgress, code.size());
    }
    // The page goes last and only after the code succeeded, so a failed code upload adds no page
    // to the board.
    if (ok && !qml.isEmpty())
        ok = pkgUpload(PackageStore::KindQml, name, version, qml, 0, 0, &error);
    progress.stop();
    Q_EMIT pkgInstallProgress(total, total);

    if (ok)
        mRuxo->commands()->lispSetRunning(true);
    else
        report(tr("Install Package"), tr("Could not install %1: %2.").arg(name, error));
    // Done after a failure too, because a part may have been written and the session has to learn
    // the board's present state.
    reloadBoard();
    return ok;
}

// Replaces the single page and script. The page is erased and written first, then the script, and
// each step runs only if the one before it succeeded. The total here counts the compressed page
// and the code body without slot headers.
bool CodeLoader::installRuxoPackageReplaceAll(const RuxoPackage &pkg)
{
    LispCodeTransfer *lisp = transfer();
    QmlUiTransfer *page = qmlTransfer();
    if (!lisp || !page)
        return false;
    const QByteArray qml = pkg.qmlFile.isEmpty() ? QByteArray() : qmlCompress(pkg.qmlFile);
    const qint64 total = pkg.lispData.size() + qml.size();

    Q_EMIT pkgInstallProgress(0, total);
    if (installCancelRequested())
        return false;
    // Both sizes before the first erase: a package that cannot go in whole
    // leaves the board's script and page as they were.
    if (!qml.isEmpty() && !QmlUiTransfer::fits(qml)) {
        report(tr("Upload Qml"), tr("Not enough space"));
        // The progress opened with (0, total) is closed here too, so a listener does not wait for
        // an install that has ended.
        Q_EMIT pkgInstallProgress(total, total);
        return false;
    }
    if (!pkg.lispData.isEmpty() && !lisp->fitsTarget(pkg.lispData)) {
        Q_EMIT pkgInstallProgress(total, total);
        return false;
    }
    Q_EMIT pkgInstallCancelable(false);

    InstallProgress progress(total,
                             [this](qint64 bytes, qint64 all) { Q_EMIT pkgInstallProgress(bytes, all); });
    progress.follow(this, &CodeLoader::qmlUploadProgress, 0);
    bool ok = true;
    // The erase covers 100 bytes more than the data, and the upload starts only after the erase
    // succeeded.
    if (!qml.isEmpty())
        ok = page->erase(int(qml.size() + 100)) && page->upload(qml, pkg.qmlIsFullscreen);
    else if (mRuxo->isPortConnected() && mRuxo->getLastFwRxParams().hasQmlApp)
        ok = page->erase(16); // the old page goes with the old script
    progress.stop();
    if (!ok) {
        Q_EMIT pkgInstallProgress(total, total);
        // The page may be gone already: what the session shows must follow.
        reloadBoard();
        return false;
    }

    // The script's bytes count on from the page's: after a 2000-byte page, script byte 500 is 2500
    // of the total.
    progress.follow(this, &CodeLoader::lispUploadProgress, qml.size());
    if (!pkg.lispData.isEmpty()) {
        ok = lisp->erase(int(pkg.lispData.size() + 100)) && lisp->uploadChecked(pkg.lispData);
        if (ok)
            mRuxo->commands()->lispSetRunning(true);
    } else {
        // A package without code still clears the script, or the old one would stay beside the new
        // page.
        ok = lisp->erase(16);
    }
    progress.stop();
    Q_EMIT pkgInstallProgress(total, total);
    reloadBoard();
    return ok;
}
