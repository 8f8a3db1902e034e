// The code loader's board QML page, package store and install planning:
// thin entries onto the classes that do the work.
#include "packages/transfer/codeloader.h"

#include "packages/packageslog.h"
#include "packages/store/installplanner.h"
#include "packages/store/transferscope.h"
#include "session/ruxointerface.h"

// Builds the page transfer on first use and keeps it for later calls. Without a session it returns
// null, so callers test the pointer before using it. It is given mTransferDepth, as the store and
// the TransferScope objects are, so that they all count the same running transfer.
QmlUiTransfer *CodeLoader::qmlTransfer()
{
    if (!mRuxo)
        return nullptr;
    if (!mQmlTransfer) {
        mQmlTransfer = std::make_unique<QmlUiTransfer>(
            mRuxo.data(), [this](const QString &title, const QString &text) { report(title, text); },
            mTransferDepth);
        // The transfer knows only a callback; here its progress becomes the signal that the
        // replace-all install follows for the page.
        mQmlTransfer->setProgress(
            [this](qint64 bytes, qint64 total) { Q_EMIT qmlUploadProgress(bytes, total); });
    }
    return mQmlTransfer.get();
}

// Made on first use like the page transfer, and null without a session.
PackageStore *CodeLoader::store()
{
    if (!mRuxo)
        return nullptr;
    if (!mStore) {
        mStore = std::make_unique<PackageStore>(
            mRuxo.data(), [this](const QString &title, const QString &text) { report(title, text); },
            mTransferDepth);
        // Code and page uploads to the store both arrive as lispUploadProgress, so a listener that
        // shows them together has to add the offset of the second one itself.
        mStore->setProgress([this](qint64 bytes, qint64 total) { Q_EMIT lispUploadProgress(bytes, total); });
    }
    return mStore.get();
}

bool CodeLoader::qmlErase(int size)
{
    QmlUiTransfer *t = qmlTransfer();
    return t && t->erase(size);
}

QByteArray CodeLoader::qmlCompress(const QString &qml)
{
    return QmlUiTransfer::compress(qml);
}

bool CodeLoader::qmlUpload(const QByteArray &data, bool isFullscreen)
{
    QmlUiTransfer *t = qmlTransfer();
    return t && t->upload(data, isFullscreen);
}

// A missing session gives the same kind of map as a board without a store, so callers need no
// separate case.
QVariantMap CodeLoader::pkgInfo(int timeoutMs)
{
    PackageStore *s = store();
    return s ? s->info(timeoutMs) : PackageStore::unsupportedInfo();
}

bool CodeLoader::pkgRemove(const QString &name)
{
    PackageStore *s = store();
    return s && s->remove(name);
}

QByteArray CodeLoader::pkgRequest(const QByteArray &payload, int timeoutMs, int tries)
{
    PackageStore *s = store();
    return s ? s->request(payload, timeoutMs, tries) : QByteArray();
}

QByteArray CodeLoader::pkgRead(int kind, const QString &name)
{
    PackageStore *s = store();
    return s ? s->read(kind, name) : QByteArray();
}

bool CodeLoader::pkgUpload(int kind, const QString &name, const QString &version, const QByteArray &container,
                           int settingsCount, int flags, QString *error)
{
    // The error text is optional. Without a session there is no reply to explain, so the wording
    // is the one resultText has for an empty reply.
    PackageStore *s = store();
    if (!s) {
        if (error)
            *error = PackageStore::resultText({});
        return false;
    }
    return s->upload(kind, name, version, container, settingsCount, flags, error);
}

// Answers with a map in each case: without a session the verdict rests on loadOk alone, during
// another transfer it is busy, and otherwise it comes from the planner. Only the last one talks to
// the board.
QVariantMap CodeLoader::pkgCheckInstall(const RuxoPackage &pkg, bool takeLegacy)
{
    PackageStore *s = store();
    if (!s) {
        // No session: as a board without a store.
        return {{QStringLiteral("ok"), pkg.loadOk},
                {QStringLiteral("supported"), false},
                {QStringLiteral("fits"), pkg.loadOk},
                {QStringLiteral("replaces"), false},
                {QStringLiteral("legacy"), false},
                {QStringLiteral("clashes"), QStringList()},
                {QStringLiteral("takeLegacyOk"), false},
                {QStringLiteral("message"), pkg.loadOk ? QString() : tr("Package is not valid.")}};
    }
    // The store's description and every read-back in one transfer.
    TransferScope scope(mRuxo->commands(), mTransferDepth, "package install check");
    // The busy key lets a caller tell this refusal, which passes with time, from a package that
    // does not fit.
    if (!scope.started()) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("busy"), true},
                {QStringLiteral("message"),
                 tr("Another transfer to the board is running; try again when it ends.")}};
    }
    return InstallPlanner::check(*s, pkg, takeLegacy);
}

// Bytes that give no valid record need no check here, as loadOk is false then and the check
// answers with a message.
QVariantMap CodeLoader::pkgCheckInstallData(const QByteArray &data, bool takeLegacy)
{
    return pkgCheckInstall(unpackRuxoPackage(data), takeLegacy);
}

// This and the two functions below work from the package alone and use neither store nor session.
QString CodeLoader::pkgNameFor(const RuxoPackage &pkg)
{
    return InstallPlanner::nameFor(pkg);
}

QStringList CodeLoader::lispGlobals(const QByteArray &body)
{
    return InstallPlanner::lispGlobals(body);
}

int CodeLoader::pkgSettingsCount(const QByteArray &body, bool bigMinimum)
{
    return InstallPlanner::settingsCount(body, bigMinimum);
}
