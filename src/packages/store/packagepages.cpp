#include "packagepages.h"

#include "config/configutility.h"
#include "packages/packageslog.h"
#include "packages/store/packagestore.h"
#include "session/devicecontent.h"
#include "session/ruxointerface.h"

#include <QFile>
#include <QVariantList>

void PackagePages::installOn(RuxoInterface *ruxo)
{
    ruxo->deviceContent()->setPackagePagesLoader(
        [ruxo](const QByteArray &info, const QString &cacheDir, QStringList *texts, QStringList *names) {
            loadPackageQml(ruxo, info, cacheDir, texts, names);
        });
}

QString PackagePages::cachePath(const QString &cacheDir, quint32 qmlCrc, quint32 qmlLen)
{
    return QStringLiteral("%1/qml_pkg_%2_%3.bin").arg(cacheDir, QString::number(qmlCrc, 16)).arg(qmlLen);
}

void PackagePages::loadPackageQml(RuxoInterface *ruxo, const QByteArray &pkgInfo, const QString &cacheDir,
                                  QStringList *texts, QStringList *names)
{
    QVariantList withPages;
    for (const QVariant &v : PackageStore::parseInfo(pkgInfo).value(QStringLiteral("packages")).toList()) {
        if (v.toMap().value(QStringLiteral("hasQml")).toBool())
            withPages.append(v);
    }
    if (withPages.size() == 1) {
        names->append(withPages.constFirst().toMap().value(QStringLiteral("label")).toString());
        return;
    }
    if (withPages.size() < 2 || !ruxo->deviceContent()->qmlAppLoaded())
        return;

    // The board's reads are the session's own and run inside its handshake,
    // not as a transfer of their own: they pass under the session's guard
    // as the other reads of the board do.
    int depth = 1;
    // These reads remove nothing, so the store has no failure of its own to
    // show; should one come, it goes to the log (no page asked for them).
    PackageStore store(
        ruxo,
        [](const QString &title, const QString &text) { qCWarning(lcPackages).noquote() << title << text; },
        depth);
    for (const QVariant &v : std::as_const(withPages)) {
        const QVariantMap pkg = v.toMap();
        const QString name = pkg.value(QStringLiteral("name")).toString();
        const QString label = pkg.value(QStringLiteral("label")).toString();
        const quint32 crc = pkg.value(QStringLiteral("qmlCrc")).toUInt();
        const QString path = !cacheDir.isEmpty() && crc != 0
                                 ? cachePath(cacheDir, crc, pkg.value(QStringLiteral("qmlLen")).toUInt())
                                 : QString();
        QString qml;
        if (!path.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.size() <= PackageStore::maxSlotBytes)
                qml = PackageStore::qmlFromContainer(file.readAll());
        }
        if (qml.isEmpty()) {
            const QByteArray container = store.read(PackageStore::KindQml, name);
            qml = PackageStore::qmlFromContainer(container);
            if (qml.isEmpty()) {
                ruxo->emitStatusMessage(tr("Could not read the QML of %1").arg(label), false);
                continue;
            }
            if (!path.isEmpty())
                ConfigUtility::writeFileAtomically(path, container);
        }
        texts->append(qml);
        names->append(label);
    }
}
