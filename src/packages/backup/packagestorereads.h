#ifndef BRINDLOW_PACKAGES_PACKAGESTOREREADS_H
#define BRINDLOW_PACKAGES_PACKAGESTOREREADS_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVariantMap>

class RuxoInterface;

// What the backup around a firmware update needs of a board's package store
// (command 166) and QML area: the store's description (INFO), a package's
// stored slot read back (READ), and the erase of the QML area. Each waits in
// nested event loops and returns what the board answered.
class PackageStoreReads
{
    Q_DECLARE_TR_FUNCTIONS(PackageStoreReads)

public:
    static constexpr int readWaitMs = 1500;
    static constexpr int readAttempts = 5;
    static constexpr int readChunk = 400;
    static constexpr int qmlEraseWaitMs = 6000;
    // A stored slot announced larger than this is not read.
    static constexpr quint32 largestSlot = 16 * 1024 * 1024;

    explicit PackageStoreReads(RuxoInterface *ruxo)
        : mRuxo(ruxo)
    {
    }

    // "supported", "codeSize", "qmlSize" and "packages" (maps with "name",
    // "version", "settingsBase", "settingsCount", "codeLen", "qmlLen",
    // "hasQml", "codeCrc", "qmlCrc"); "supported" false without an answer.
    QVariantMap info(int timeoutMs) const;
    static QVariantMap parseInfo(const QByteArray &reply);
    // The stored slot container of the named package (kind 1 code, 0 QML),
    // empty on any failure.
    QByteArray read(int kind, const QString &name) const;
    // Erases the QML area; why it was not, empty when the board confirmed.
    QString qmlErase(int size) const;

private:
    QByteArray request(const QByteArray &payload, int timeoutMs, int tries) const;

    RuxoInterface *mRuxo;
};

#endif // BRINDLOW_PACKAGES_PACKAGESTOREREADS_H
