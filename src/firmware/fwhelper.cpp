/*
 * Finds firmware and bootloader files in the registered resource packs and passes a chosen file on
 * to the session for upload. The listing methods return maps from a display name to a path, and
 * the path from one listing serves as input to the next: a hardware group leads to its images, an
 * archive directory to its firmwares. getHardwares() also leaves a state and a note behind that
 * fwDlText() reads, so the text describes the latest hardware listing. Uploads go through
 * uploadFirmwareV2(), which leaves its file error in mUploadFailure.
 */
#include "fwhelper.h"

#include "config/configparams.h"
#include "config/migration/cycfirmware.h"
#include "config/resourcepack.h"
#include "firmware/firmwarelog.h"
#include "firmware/hexfile.h"
#include "session/releaseserver.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

namespace {

// Kept in lower case, because getFirmwares() lowers a file name before looking it up here.
const QStringList imageNames = {QStringLiteral("ruxo_default.bin"), QStringLiteral("ruxo_lantern.bin"),
                                QStringLiteral("ruxo_lua.bin"), QStringLiteral("ruxo_lantern_lua.bin")};
// One directory or file can serve several hardwares: "a_o_b" is split at this separator and shown
// as "a & b".
const QString groupSeparator = QStringLiteral("_o_");
const QString keySeparator = QStringLiteral(" & ");

// A pack that is not on disk is skipped quietly; the listings then find nothing under its root.
void reregister(const QString &path)
{
    if (QFile::exists(path))
        ResourcePack::registerChecked(path);
}

// Sorted by name. A directory that does not exist gives an empty list, so callers need no check of
// their own.
QFileInfoList entriesOf(const QString &root, QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot)
{
    return QDir(root).entryInfoList(filters, QDir::Name);
}

} // namespace

FwHelper::FwHelper(QObject *parent)
    : QObject(parent)
{
    reloadLatest();
}

void FwHelper::reloadLatest()
{
    reregister(ReleaseServer::packPath(ReleaseServer::latestPackName()));
    reregister(ReleaseServer::packPath(QStringLiteral("res_fw_esp32.rcc")));
}

// For a custom module the hardware name comes from params.hw and the result holds at most one
// entry; for other types hw filters the groups, and an empty hw lists them all. Sets mListState
// and mCycNote on the way, which is why fwDlText() has to be called after it.
QVariantMap FwHelper::getHardwares(const FW_RX_PARAMS &params, const QString &hw)
{
    // Cleared first, so the note of an earlier hardware cannot show up for this one.
    mCycNote.clear();
    QVariantMap result;
    int count = 0;
    if (params.hwType == HW_TYPE_CUSTOM_MODULE) {
        const QString root = QStringLiteral("://res/firmwares_esp");
        count = int(entriesOf(root).size());
        for (const QFileInfo &dir : entriesOf(root, QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QFileInfo match(dir.filePath() + QLatin1Char('/') + params.hw);
            // With an empty name the path would be the directory itself, which exists and would
            // pass as a match.
            if (!params.hw.isEmpty() && match.exists()) {
                result.insert(params.hw, match.filePath());
                break;
            }
        }
    } else {
        const QString root = params.hwType == HW_TYPE_RUXO_BMS ? QStringLiteral("://res/firmwares_bms")
                                                               : QStringLiteral("://res/firmwares");
        count = int(entriesOf(root).size());
        if (params.hwType == HW_TYPE_RUXO)
            mCycNote = CycFirmware::forHwName(hw).note();
        for (const QFileInfo &entry : entriesOf(root, QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!hw.isEmpty() && !CycFirmware::groupFits(entry.fileName(), hw))
                continue;
            result.insert(entry.fileName().split(groupSeparator).join(keySeparator), entry.filePath());
        }
    }
    // The count covers all entries under the root, before filtering. With no match, two or more
    // entries mean a pack is there but lacks this hardware (1), while none or a single one counts
    // as no pack (0).
    mListState = !result.isEmpty() ? 2 : (count >= 2 ? 1 : 0);
    return result;
}

// Here hw is a directory path, such as a value from getHardwares(), not a hardware name. Files
// with other names than the known images are left out.
QVariantMap FwHelper::getFirmwares(const QString &hw)
{
    QVariantMap result;
    for (const QFileInfo &entry : entriesOf(hw)) {
        if (imageNames.contains(entry.fileName().toLower()))
            result.insert(entry.fileName(), entry.filePath());
    }
    return result;
}

// Picks the root by hardware type, then keeps the files that name the hardware. An unknown type
// leaves the root empty and gives an empty map. An empty hw accepts each file.
QVariantMap FwHelper::getBootloaders(const FW_RX_PARAMS &params, const QString &hw)
{
    QString root;
    switch (params.hwType) {
    case HW_TYPE_RUXO:
        root = QStringLiteral("://res/bootloaders");
        break;
    case HW_TYPE_RUXO_BMS:
        root = QStringLiteral("://res/bootloaders_bms");
        break;
    case HW_TYPE_CUSTOM_MODULE:
        // Looks at bytes 8 to 11 of the UUID. When those four are zero, no root is set and the
        // module gets no bootloaders listed.
        if (!params.uuid.left(12).endsWith(QByteArray(4, '\0')))
            root = params.hw == QLatin1String("hm1")
                       ? QStringLiteral("://res/bootloaders_bms")
                       : QStringLiteral("://res/bootloaders_custom_module/stm32g431");
        break;
    default:
        break;
    }
    QVariantMap result;
    if (root.isEmpty())
        return result;
    for (const QFileInfo &file : entriesOf(root, QDir::Files)) {
        const QStringList parts =
            QString(file.fileName()).remove(QStringLiteral(".bin")).split(groupSeparator);
        // A part must equal the whole hardware name, apart from case: "a_o_b.bin" fits "A" and
        // "b", but not "ab".
        const bool fits =
            hw.isEmpty() || std::any_of(parts.cbegin(), parts.cend(), [&hw](const QString &part) {
                return part.compare(hw, Qt::CaseInsensitive) == 0;
            });
        if (fits)
            result.insert(parts.join(keySeparator), file.filePath());
    }
    // Only packs bring a generic bootloader; the automatic bootloader step
    // of the page never takes it (see the page).
    if (result.isEmpty()) {
        for (const QString &generic : {QStringLiteral("generic"), QStringLiteral("stm32g431")}) {
            const QFileInfo file(root + QLatin1Char('/') + generic + QStringLiteral(".bin"));
            if (file.exists())
                result.insert(generic, file.filePath());
        }
    }
    return result;
}

// The archive pack is registered here, when its list is asked for, and not in reloadLatest().
// Without the pack on disk the map is empty.
QVariantMap FwHelper::getArchiveDirs()
{
    const QString pack = ReleaseServer::packPath(QStringLiteral("res_fw.rcc"));
    QVariantMap result;
    if (!QFile::exists(pack))
        return result;
    reregister(pack);
    for (const QFileInfo &entry : entriesOf(QStringLiteral("://fw_archive")))
        result.insert(entry.fileName(), entry.filePath());
    return result;
}

// Takes a directory listed by getArchiveDirs() and looks one level down, where each directory name
// holds the hardwares it serves. Only the default image is offered, under a key such as "HW a & b:
// ruxo_default.bin". An empty params.hw accepts all directories.
QVariantMap FwHelper::getArchiveFirmwares(const QString &fwPath, const FW_RX_PARAMS &params)
{
    QVariantMap result;
    for (const QFileInfo &dir : entriesOf(fwPath, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QStringList parts = dir.fileName().split(groupSeparator);
        const bool fits = params.hw.isEmpty() || parts.contains(params.hw, Qt::CaseInsensitive);
        if (!fits)
            continue;
        for (const QFileInfo &file : entriesOf(dir.filePath())) {
            if (file.fileName().toLower() == QLatin1String("ruxo_default.bin"))
                result.insert(QStringLiteral("HW ") + parts.join(keySeparator) + QStringLiteral(": ") +
                                  file.fileName(),
                              file.filePath());
        }
    }
    return result;
}

// Explains an empty hardware list, and is empty itself when groups were found. For a pack without
// this hardware the note from getHardwares() goes before the general text. The general texts are
// parameter descriptions of the info config, so without a session or such a parameter they come
// out empty.
QString FwHelper::fwDlText(RuxoInterface *ruxo)
{
    const auto described = [ruxo](const QString &name) {
        ConfigParams *info = ruxo ? ruxo->infoConfig() : nullptr;
        return info && info->hasParam(name) ? info->getDescription(name) : QString();
    };
    switch (mListState) {
    case 1:
        if (!mCycNote.isEmpty())
            return mCycNote;
        return described(QStringLiteral("fw_not_included"));
    case 0:
        return ruxo ? described(QStringLiteral("fw_not_downloaded")) : QString();
    default:
        return {};
    }
}

QString FwHelper::cycNote(const QString &hw)
{
    return CycFirmware::forHwName(hw).note();
}

// Writes to error only on failure and never clears it, so the caller must pass in an empty string
// to tell the outcomes apart. The error pointer must not be null.
QByteArray FwHelper::readImageFile(const QString &fileName, bool checkName, QString *error)
{
    const QUrl url(fileName);
    const QString path = url.isLocalFile() ? url.toLocalFile() : fileName;
    const QString lower = path.toLower();
    if (checkName && !lower.endsWith(QLatin1String(".bin")) && !lower.endsWith(QLatin1String(".hex"))) {
        *error = tr("The selected file name seems to be invalid.");
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcFirmware) << "Could not open" << path;
        *error = tr("Could not open file. Make sure that the path is valid.");
        return {};
    }
    // Checked before reading, so an oversized file is not loaded into memory. For a HEX file this
    // limits the text, not the image it describes.
    if (file.size() > largestFile) {
        *error = tr("The selected file is too large to be a firmware.");
        return {};
    }
    // Anything not ending in ".hex" is taken as a raw image, which without checkName includes
    // files of other extensions.
    if (!lower.endsWith(QLatin1String(".hex"))) {
        QByteArray image = file.readAll();
        if (image.isEmpty())
            *error = tr("The file could not be read.");
        return image;
    }
    QMap<quint32, QByteArray> runs;
    QByteArray image;
    if (!HexFile::parse(file, runs, error))
        return {};
    // A second limit is needed here: a short HEX file with two records far apart can span far more
    // than its own size.
    if (!HexFile::join(runs, &image)) {
        *error = tr("The selected file is too large to be a firmware.");
        return {};
    }
    return image;
}

bool FwHelper::uploadFirmwareV2(const QString &filename, RuxoInterface *ruxo, bool isBootloader,
                                bool checkName, bool fwdCan, bool autoDisconnect)
{
    // Cleared on each attempt, so uploadFailure() speaks of the latest one. It stays empty when
    // there is no session or when the upload itself fails.
    mUploadFailure.clear();
    if (!ruxo)
        return false;
    QByteArray image = readImageFile(filename, checkName, &mUploadFailure);
    // The error text decides, not the size of the image.
    if (!mUploadFailure.isEmpty())
        return false;
    return ruxo->fwUpload(image, isBootloader, fwdCan, true, autoDisconnect);
}

bool FwHelper::uploadFirmware(const QString &filename, RuxoInterface *ruxo, bool isBootloader, bool checkName,
                              bool fwdCan)
{
    return uploadFirmwareV2(filename, ruxo, isBootloader, checkName, fwdCan, true);
}

// Returns true once the upload is scheduled; the outcome comes with fwUploadRes. The arguments are
// copied into the timer's function, but ruxo as a plain pointer, so the session must still exist
// when it fires. With the helper as context, destroying the helper cancels the call.
bool FwHelper::uploadFirmwareSingleShotTimer(const QString &filename, RuxoInterface *ruxo, bool isBootloader,
                                             bool isIncluded, bool fwdCan, const QString &blFilename)
{
    // Later, so the page can show the upload starting before the nested waits.
    QTimer::singleShot(10, this, [=, this] {
        qCDebug(lcFirmware) << "Uploading" << filename;
        // The bootloader goes first, and its failure ends the sequence before the firmware is
        // touched. The signal still carries the caller's isBootloader, as it answers the whole
        // request.
        if (!blFilename.isEmpty() && !uploadFirmwareV2(blFilename, ruxo, true, isIncluded, fwdCan, true)) {
            Q_EMIT fwUploadRes(false, isBootloader, mUploadFailure);
            return;
        }
        const bool ok = uploadFirmwareV2(filename, ruxo, isBootloader, isIncluded, fwdCan, true);
        Q_EMIT fwUploadRes(ok, isBootloader, mUploadFailure);
    });
    return true;
}
