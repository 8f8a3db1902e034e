/*
 * Runs an upload from the first refusal to the jump into the bootloader. upload() guards against a
 * second run, has the boards' settings saved and hands over to uploadImage(), which checks and
 * perhaps compresses the image, erases, adds the header and lets writeChunks() send it through a
 * ChunkWriter. The UploadTarget holds the shared state: progress, status, the cancel request and
 * the entered flag. Progress is -1 while nothing is uploading, so the paths that stop set it back.
 * Waits run event loops, so other calls can arrive during an upload.
 */
#include "firmwareupload.h"

#include "commands/commands.h"
#include "commands/friendrights.h"
#include "config/lzocodec.h"
#include "config/migration/configmigration.h"
#include "firmware/chunkwriter.h"
#include "firmware/firmwarelog.h"
#include "firmware/flasheraser.h"
#include "firmware/uploadtarget.h"
#include "firmware/uploadtiming.h"
#include "protocol/commandids.h"
#include "protocol/firmwareheader.h"
#include "protocol/heatshrink/heatshrinkif.h"
#include "session/ruxointerface.h"

#include <QEventLoop>

namespace {

constexpr int jumpPauseMs = 500;

// The cast matters where char is signed: the byte 0xFF would then read as -1 and never equal 0xFF.
bool allErased(const char *data, qsizetype len)
{
    for (qsizetype i = 0; i < len; ++i) {
        if (quint8(data[i]) != 0xFF)
            return false;
    }
    return true;
}

} // namespace

// One set of hooks for all sessions, created on first use. A hook may be empty, so it is tested
// before it is called.
FirmwareUpload::Migration &FirmwareUpload::migration()
{
    static Migration seam;
    return seam;
}

void FirmwareUpload::setMigration(Migration seam)
{
    migration() = std::move(seam);
}

void FirmwareUpload::install()
{
    RuxoInterface::setFirmwareUploaderFactory([](RuxoInterface *ruxo) { return new FirmwareUpload(ruxo); });
}

// Gives null as well when the session's uploader is of another type.
FirmwareUpload *FirmwareUpload::of(RuxoInterface *ruxo)
{
    return dynamic_cast<FirmwareUpload *>(ruxo->firmwareUploader());
}

// The target gets a plain pointer to the timing. mTiming is declared before mTarget, so it is
// built first and destroyed last; keep that order.
FirmwareUpload::FirmwareUpload(RuxoInterface *ruxo, std::unique_ptr<UploadTiming> timing)
    : mRuxo(ruxo)
    , mTiming(timing ? std::move(timing) : std::make_unique<UploadTiming>())
    , mTarget(std::make_unique<UploadTarget>(ruxo, mTiming.get()))
{
    connect(mTarget.get(), &UploadTarget::failed, this, &FirmwareUpload::failed);
}

// Defined here because the header only declares UploadTiming and UploadTarget, and unique_ptr
// needs the complete types to delete them.
FirmwareUpload::~FirmwareUpload() = default;

double FirmwareUpload::progress() const
{
    return mTarget->progress();
}

QString FirmwareUpload::status() const
{
    return mTarget->status();
}

bool FirmwareUpload::isBootloader() const
{
    return mTarget->isBootloader();
}

bool FirmwareUpload::entered() const
{
    return mTarget->entered();
}

bool FirmwareUpload::fwUpdate(QByteArray data)
{
    return mRuxo->fwUpload(data, false, false, true, false);
}

void FirmwareUpload::fwUploadCancel()
{
    // Only sets a flag. The snapshot's step, the chunk loop and the ChunkWriter before a retry
    // look at it, and the next upload() clears it.
    mTarget->setCancelRequested(true);
}

bool FirmwareUpload::upload(QByteArray &image, bool isBootloader, bool toAllOnCan, bool useLzo,
                            bool disconnectAfter)
{
    // Two uploads would share the chunk state and erase under each other.
    if (mTarget->entered()) {
        qCDebug(lcFirmware) << "An upload is already running (or restoring after one); refused";
        return false;
    }
    if (mTarget->isFriend()) {
        mTarget->refuse(tr("Firmware update"), FriendRights::refusal(FriendRights::OwnerOnly::Firmware));
        return false;
    }

    // Rows offered from before would compare against the new firmware.
    mRuxo->migration()->clearOffer();
    // From here on, each return must clear this flag, or later uploads would be refused as already
    // running.
    mTarget->setEntered(true);
    mTarget->setCancelRequested(false);
    // Stays empty for a bootloader, which takes no snapshot; goOnWithSnapshots() then agrees at
    // once.
    QStringList keys;
    if (!isBootloader && !takeSnapshots(toAllOnCan, &keys)) {
        mTarget->setEntered(false);
        return false;
    }
    if (!goOnWithSnapshots(keys)) {
        if (migration().failed)
            migration().failed(mRuxo, keys);
        // The saving step moved the progress: set it back, or the upload
        // would count as running for as long as the program runs.
        mTarget->setProgress(-1);
        mTarget->report(tr("Upload stopped: the settings could not be saved"), -1, false);
        mTarget->setEntered(false);
        return false;
    }
    const bool ok = uploadImage(image, isBootloader, toAllOnCan, useLzo, disconnectAfter);
    // Refusals inside uploadImage() end here too, even those before the erase. The handler runs
    // while the upload still counts as entered, so it cannot be overtaken by a new one.
    if (!ok && migration().failed)
        migration().failed(mRuxo, keys);
    mTarget->setEntered(false);
    return ok;
}

bool FirmwareUpload::takeSnapshots(bool toAllOnCan, QStringList *keys)
{
    // Without a snapshot hook the update goes on with no keys.
    if (!migration().snapshot)
        return true;
    // Reading what the boards hold takes a while (a script's EEPROM slots
    // alone some twenty seconds): the page shows it with its progress and
    // Cancel live, as a step of the upload.
    const QString what = toAllOnCan ? tr("Saving the boards' settings and scripts before the update...")
                                    : tr("Saving the board's settings and script before the update...");
    *keys = migration().snapshot(mRuxo, toAllOnCan, [this, &what](double done) {
        mTarget->setProgress(done);
        mTarget->report(what, done, true);
        return !mTarget->cancelRequested();
    });
    // The cancel flag is asked rather than the keys, since a snapshot stopped halfway may still
    // return some.
    if (!mTarget->cancelRequested())
        return true;
    // Nothing was erased: the settings and scripts taken are not needed.
    for (const QString &key : std::as_const(*keys))
        mRuxo->configMigration()->clear(key);
    mTarget->setProgress(-1);
    mTarget->report(tr("Upload cancelled"), -1, false);
    return false;
}

bool FirmwareUpload::goOnWithSnapshots(const QStringList &keys)
{
    QStringList unsaved;
    for (const QString &key : keys) {
        if (mRuxo->configMigration()->notSaved(key))
            unsaved.append(key);
    }
    if (unsaved.isEmpty())
        return true;
    qCWarning(lcFirmware) << "The settings of" << unsaved << "could not be saved before the update";
    const QString text =
        tr("The settings of %1 could not be saved before the update (is the storage full?). After the "
           "update they can be offered back only while Brindlow Tool keeps running; if it is closed, they "
           "are lost.\n\nUpdate anyway?")
            .arg(unsaved.join(QStringLiteral(", ")));
    // With no one to ask, the answer is no.
    return migration().goOnUnsaved && migration().goOnUnsaved(tr("Settings not saved"), text);
}

// Works on the caller's array: the old header is taken off, the body may be compressed and a new
// header is put in front, so the array does not hold the original image afterwards.
bool FirmwareUpload::uploadImage(QByteArray &image, bool isBootloader, bool toAllOnCan, bool useLzo,
                                 bool disconnectAfter)
{
    // Stays NoHeader for a bootloader, whose image is taken as it is.
    FirmwareHeader::Read how = FirmwareHeader::Read::NoHeader;
    if (!isBootloader)
        image = FirmwareHeader::remove(image, &how);

    mTarget->setBootloader(isBootloader);
    mTarget->setProgress(0);
    mRetries = 0;

    if (how == FirmwareHeader::Read::TooLarge) {
        mTarget->refuse(tr("Firmware too big"), tr("The firmware you are trying to upload is unreasonably "
                                                   "large, most likely it is an invalid file"));
        mTarget->setProgress(-1);
        return false;
    }
    bool compress = false;
    if (!refuseBeforeErase(image, isBootloader, &compress))
        return false;

    // Taken before compression because the erase is given the unpacked size. An image of 500000
    // bytes packed to 300000 is erased for 500000, while its progress is measured against 300000.
    const qsizetype imageSize = image.size();
    bool lzoAllowed = true;
    if (compress) {
        qCDebug(lcFirmware) << "Firmware is big, using heatshrink compression library";
        image = HeatshrinkIf().encode(image);
        qCDebug(lcFirmware) << "New size:" << image.size() << "("
                            << 100.0 * double(image.size()) / double(imageSize) << "%)";
        // The packed image has to stay below the same limit that made packing necessary, so 393208
        // bytes is the most that passes.
        if (image.size() >= smallestCompressed) {
            mTarget->refuse(tr("Firmware too big"),
                            tr("The firmware you are trying to upload is too large for "
                               "the bootloader even after compression."));
            mTarget->setProgress(-1);
            return false;
        }
        // The image is already compressed, so its chunks are not packed a second time.
        lzoAllowed = false;
    }

    // Must come before the erase: a mismatch found later would leave boards on the bus already
    // erased.
    if (toAllOnCan && !checkCanHardware())
        return false;

    Commands *commands = mTarget->commands();
    FlashEraser eraser(mTarget.get());
    if (!isBootloader) {
        mTarget->report(tr("Erasing buffer"), mTarget->progress(), true);
        if (!eraser.eraseNewApp(toAllOnCan, quint32(imageSize)))
            return fail();
    } else if (commands->getLimitedSupportsEraseBootloader()) {
        mTarget->report(tr("Erasing bootloader"), mTarget->progress(), true);
        if (!eraser.eraseBootloader(toAllOnCan)) {
            mTarget->report(tr("Erasing bootloader failed"), mTarget->progress(), false);
            return fail();
        }
    }

    const FW_RX_PARAMS fw = mTarget->lastFirmware();
    // LZO needs an image not yet compressed, firmware that lists the command and this hardware
    // type; the caller's useLzo is added at the call below.
    lzoAllowed = lzoAllowed &&
                 commands->getLimitedCompatibilityCommands().contains(COMM_WRITE_NEW_APP_DATA_LZO) &&
                 fw.hwType == HW_TYPE_RUXO;
    // Firmware is written from offset 0, a bootloader from an address that depends on the
    // hardware.
    const quint32 start = isBootloader ? FlashEraser::bootloaderStart(fw.hwType, fw.hw) : 0;
    const qsizetype sizeAsSent = image.size();
    // Built after compression, because the header describes the bytes as they are sent and is told
    // whether they are packed.
    if (!isBootloader)
        image.prepend(FirmwareHeader::build(image, compress));

    if (!writeChunks(image, start, isBootloader, toAllOnCan, useLzo && lzoAllowed, sizeAsSent))
        return false;

    mTarget->setProgress(-1);
    const QString done = toAllOnCan ? tr("Upload done: the connected controller confirmed every chunk; the "
                                         "controllers behind it received the same writes unconfirmed.")
                                    : tr("Upload done");
    mTarget->report(done, 1.0, false);
    if (mRetries > 0)
        qCDebug(lcFirmware) << "Firmware upload done, with" << mRetries << "chunk retries";
    // A bootloader upload ends here: there is no jump, and the link stays open whatever
    // disconnectAfter says.
    if (isBootloader)
        return true;

    commands->jumpToBootloader(toAllOnCan, fw.hwType, fw.hw);
    QEventLoop pause;
    // Events are handled for half a second after the jump command, before the link may be closed.
    mTiming->run(pause, jumpPauseMs);
    if (disconnectAfter)
        mTarget->disconnectLink();
    return true;
}

// Firmware of up to 393208 bytes goes as it is, 393209 to 699999 is marked for compression, 700000
// to 8000000 passes uncompressed and anything larger is refused. A bootloader is never compressed,
// so from 393209 on it is refused.
bool FirmwareUpload::refuseBeforeErase(const QByteArray &image, bool isBootloader, bool *compress)
{
    const qsizetype n = image.size();
    *compress = false;
    if (n == 0) {
        mTarget->refuse(tr("Firmware Upload"), tr("The image is empty; nothing was uploaded."));
        mTarget->setProgress(-1);
        return false;
    }
    if (isBootloader) {
        if (n >= smallestCompressed) {
            mTarget->refuse(tr("Firmware too big"),
                            tr("The bootloader you are trying to upload is too large for its area."));
            mTarget->setProgress(-1);
            return false;
        }
        return true;
    }
    if (n > largestImage) {
        mTarget->refuse(tr("Firmware too big"), tr("The firmware you are trying to upload is unreasonably "
                                                   "large, most likely it is an invalid file"));
        mTarget->setProgress(-1);
        return false;
    }
    *compress = n >= smallestCompressed && n <= largestCompressed;
    return true;
}

// Compares the hardware of the nodes on the bus with the connected controller's, by pointing CAN
// forwarding at one node after another and probing it. Returns true only with forwarding off.
bool FirmwareUpload::checkCanHardware()
{
    Commands *commands = mTarget->commands();
    FW_RX_PARAMS connected;
    mTarget->probeFirmware(&connected, probeTimeoutMs);
    // An empty hardware name means the probe brought no answer, and there is nothing to compare
    // with.
    if (connected.hw.isEmpty()) {
        mTarget->refuse(tr("Firmware Upload"), tr("Could not read hardware version"));
        mTarget->report(tr("Read HW version failed"), mTarget->progress(), true);
        return fail();
    }
    // Other hardware types skip the scan and the comparison.
    if (connected.hwType != HW_TYPE_RUXO)
        return true;
    // The scan below uses forwarding itself and ends by turning it off, so it does not start over
    // a setting already in use.
    if (commands->getSendCan()) {
        mTarget->refuse(tr("Firmware Upload"), tr("CAN forwarding must be disabled when uploading firmware "
                                                  "to all RUXOs at the same time."));
        mTarget->report(tr("CAN check failed"), mTarget->progress(), true);
        return fail();
    }

    mTarget->report(tr("Scanning CAN bus..."), mTarget->progress(), true);
    const QList<int> nodes = mTarget->scanCan();
    // Remembered so that both ways out of the loop restore what was set before.
    const bool ignored = mTarget->ignoringCanChanges();
    mTarget->setIgnoreCanChanges(true);
    for (int id : nodes) {
        commands->setSendCan(true, id);
        FW_RX_PARAMS node;
        mTarget->probeFirmware(&node, probeTimeoutMs);
        // Nodes of other types are passed over; a differing name on one of this type stops the
        // upload.
        if (node.hwType == HW_TYPE_RUXO && node.hw != connected.hw) {
            mTarget->refuse(
                tr("Firmware Upload"),
                tr("All RUXOs on the CAN-bus must have the same hardware version to upload "
                   "firmware to all of them at the same time. You must update them individually."));
            // The early return has to undo forwarding and the ignore flag itself, as the lines
            // after the loop are not reached.
            commands->setSendCan(false, -1);
            mTarget->setIgnoreCanChanges(ignored);
            mTarget->report(tr("CAN check failed"), mTarget->progress(), true);
            return fail();
        }
    }
    commands->setSendCan(false, -1);
    mTarget->setIgnoreCanChanges(ignored);
    return true;
}

bool FirmwareUpload::writeChunks(const QByteArray &image, quint32 start, bool isBootloader, bool toAllOnCan,
                                 bool lzo, qsizetype sizeAsSent)
{
    // The writer counts its retries in mRetries, so the status and the closing messages show the
    // sum over all chunks.
    ChunkWriter writer(mTarget.get(), {toAllOnCan, isBootloader, &mRetries});
    const QString what = isBootloader ? tr("Bootloader") : tr("Firmware");
    int lzoFailures = 0;
    int packedChunks = 0, plainChunks = 0, skippedChunks = 0;
    // Moves in step with `pos` but starts at `start`: for a bootloader the two differ by its flash
    // address.
    quint32 address = start;

    // The image is walked by offset: cutting its front off per chunk would
    // copy the rest of it every time.
    for (qsizetype pos = 0; pos < image.size();) {
        // Looked at before each chunk. A cancel noticed here ends with a status only, while one
        // that interrupts a chunk goes through failChunk().
        if (mTarget->cancelRequested()) {
            mTarget->setProgress(-1);
            mTarget->report(tr("Upload cancelled"), -1, false);
            return false;
        }
        // The last chunk may be shorter: 1000 bytes go as 384, 384 and 232.
        const qsizetype len = qMin<qsizetype>(chunkSize, image.size() - pos);
        // Points into the image without copying, which holds because the image is not changed here
        // and write() returns only when the chunk is settled.
        const QByteArray chunk = QByteArray::fromRawData(image.constData() + pos, len);
        ChunkWriter::Result result = ChunkWriter::Written;

        if (allErased(chunk.constData(), len)) {
            ++skippedChunks; // erased flash already holds it
        } else if (lzo) {
            QByteArray packed;
            if (!LzoCodec::compress(chunk, packed)) {
                qCWarning(lcFirmware) << "LZO Compress Error";
                // A failing compressor turns LZO off for the rest of the upload; this chunk goes
                // plain.
                lzo = false;
                result = writer.write(address, chunk, false);
            } else if (packed.size() + 2 >= len) {
                // Packing has to save more than two bytes: a chunk of 384 is sent packed at 381
                // bytes, but plain at 382.
                ++plainChunks;
                result = writer.write(address, chunk, false);
            } else if ((result = writer.write(address, packed, true, quint16(len))) == ChunkWriter::Written) {
                ++packedChunks;
                // Only a packed chunk that was written clears the count, so failures add up across
                // chunks sent plain in between.
                lzoFailures = 0;
            } else if ((result = writer.write(address, chunk, false)) == ChunkWriter::Written) {
                qCDebug(lcFirmware) << "Writing LZO failed, but regular write was OK.";
                // Three failures bring the count to 3; the fourth finds it there and turns LZO
                // off. If the plain write fails as well, no branch runs and its result ends the
                // upload below.
                if (lzoFailures < lzoRetriesBeforeGivingUp) {
                    ++lzoFailures;
                } else {
                    qCDebug(lcFirmware)
                        << "Lzo does not seem to work with the current FW, disabling it for this "
                           "upload.";
                    lzo = false;
                }
            }
        } else {
            result = writer.write(address, chunk, false);
        }

        if (result != ChunkWriter::Written)
            return failChunk(address, result);
        pos += len;
        // `address` is still the start of this chunk, so its length is added; advancing it first
        // would count the chunk twice. With 3840 bytes to send, the first chunk gives 0.1.
        mTarget->setProgress(double(address + quint32(len) - start) / double(sizeAsSent));
        QString status = tr("Uploading ") + what;
        if (mRetries > 0)
            status += tr(" (%1 retries)").arg(mRetries);
        mTarget->report(status, mTarget->progress(), true);
        address += quint32(len);
    }
    if (packedChunks > 0)
        qCDebug(lcFirmware) << "LZO chunks:" << packedChunks << "incompressible:" << plainChunks
                            << "skipped:" << skippedChunks;
    return true;
}

// Ends an upload with the status reported last, so callers report the reason first. Returns false
// so that they can return its result directly.
bool FirmwareUpload::fail()
{
    mTarget->setProgress(-1);
    mTarget->report(mTarget->status(), -1, false);
    return false;
}

// Cancel and a closed link are asked about first: both make the writer give up with Refused or
// NoReply, and the result alone would blame the board.
bool FirmwareUpload::failChunk(quint32 address, int result)
{
    QString text;
    if (mTarget->cancelRequested())
        text = tr("Upload cancelled");
    else if (!mTarget->linkOpen())
        text = tr("Firmware upload failed: the connection closed");
    else if (result == ChunkWriter::Refused)
        text = tr("Firmware upload failed: the board refused the chunk at %1").arg(address);
    else
        text = tr("Firmware upload timed out: no reply for the chunk at %1 in %2 s, %3 retries in all")
                   .arg(address)
                   .arg(ChunkWriter::budgetMs / 1000)
                   .arg(mRetries);
    // The reason is told through refuse() before the progress goes back to -1 and the same text
    // becomes the final status.
    mTarget->refuse(tr("Firmware Upload"), text);
    mTarget->setProgress(-1);
    mTarget->report(text, -1, false);
    return false;
}
