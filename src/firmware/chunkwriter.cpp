/*
 * Sends a chunk, then runs a local event loop until a fitting reply or a timeout ends the wait,
 * and decides from the outcome whether to send again. The reply handler and the sending loop share
 * `result` and `loop`. Time, link state, cancel requests and status reports go through the
 * UploadTarget and its UploadTiming. The call returns only when the chunk is settled, while events
 * go on being handled.
 */
#include "chunkwriter.h"

#include "commands/commands.h"
#include "firmware/firmwarelog.h"
#include "firmware/uploadtarget.h"
#include "firmware/uploadtiming.h"

#include <QEventLoop>

// Keeps a late reply to one chunk from acknowledging another. The chunk at 384 takes offset 384 or
// 378, the chunk at 0 takes only 0. A reply without an offset counts for whichever chunk is
// waiting.
bool ChunkWriter::replyFits(quint32 address, bool hasOffset, quint32 offset)
{
    if (!hasOffset)
        return true; // older firmware names no offset
    // Some firmware counts from the image, after the 6-byte header.
    return offset == address || (address >= 6 && offset == address - 6) || (address < 6 && offset == 0);
}

ChunkWriter::Result ChunkWriter::write(quint32 address, const QByteArray &data, bool lzo,
                                       quint16 unpackedLength)
{
    Commands *commands = mTarget->commands();
    UploadTiming *timing = mTarget->timing();
    const FW_RX_PARAMS fw = mTarget->lastFirmware();
    const qint64 started = timing->nowMs();

    // 0 stands for "no reply yet", a value Result does not use. Declared before the loop, which is
    // the connection's context, so the handler is gone before the variable it writes to.
    int result = 0;
    QEventLoop loop;
    QObject::connect(commands, &Commands::writeNewAppDataResReceived, &loop,
                     [&](bool ok, bool hasOffset, unsigned int offset) {
                         if (!replyFits(address, hasOffset, offset)) {
                             qCDebug(lcFirmware) << "Ignoring a chunk reply for another address:" << offset;
                             return;
                         }
                         result = ok ? Written : Refused;
                         loop.quit();
                     });

    int wait = replyTimeoutMs;
    int refusals = 0;
    for (int attempt = 0;; ++attempt) {
        result = 0;
        if (lzo)
            commands->writeNewAppDataLzo(data, address, unpackedLength, mContext.toAllOnCan);
        else
            commands->writeNewAppData(data, address, mContext.toAllOnCan, fw.hwType, fw.hw);

        const qint64 elapsed = timing->nowMs() - started;
        // A reply may already have come during the send; the loop must not be entered then, as a
        // quit() before it runs has no effect. The wait is cut to what is left of the budget, but
        // is at least 1 ms.
        if (result == 0)
            timing->run(loop, int(qMax<qint64>(1, qMin<qint64>(wait, budgetMs - elapsed))));

        if (result == Written) {
            if (attempt > 0)
                qCWarning(lcFirmware).noquote()
                    << QStringLiteral("Chunk at %1 written after %2 attempts in %3 s")
                           .arg(address)
                           .arg(attempt + 1)
                           .arg(double(timing->nowMs() - started) / 1000.0, 0, 'f', 1);
            return Written;
        }
        qCWarning(lcFirmware) << "Write chunk failed:" << (result == Refused ? "refused" : "no reply")
                              << "LZO:" << lzo << "Addr:" << address << "Size:" << data.size()
                              << "Attempt:" << attempt + 1;

        const bool refused = result == Refused;
        if (refused && lzo)
            break; // an LZO chunk is never sent again after a refusal
        if (refused && refusals >= 2)
            break;
        if (refused)
            ++refusals;
        // Silence ends an LZO chunk after two sends, waiting 3000 and 4500 ms, which leaves the
        // caller time to try the plain chunk.
        if (mTarget->cancelRequested() || !mTarget->linkOpen() || (lzo && attempt > 0) ||
            timing->nowMs() - started >= budgetMs)
            break;

        if (refused) {
            // A late reply quits the pause early; the next send clears it.
            timing->run(loop, qMin(replyTimeoutMs, refusalPauseMs));
        } else {
            // The waits go 3000, 4500, 6750, then 10000, since 10125 is over the cap. A refusal
            // leaves the wait as it is.
            wait = qMin(wait * 3 / 2, qMax(replyTimeoutMs, longestWaitMs));
        }

        // `uploadRetries` must point to the upload's counter; the number shown is the total over
        // its chunks so far.
        const int retries = ++*mContext.uploadRetries;
        qCWarning(lcFirmware).noquote()
            << QStringLiteral("Retrying the chunk at %1 (retry %2 of this upload)").arg(address).arg(retries);
        const QString what = mContext.isBootloader ? tr("Bootloader") : tr("Firmware");
        mTarget->report(tr("Uploading %1 (retrying, %2 retries)").arg(what).arg(retries), mTarget->progress(),
                        true);
    }
    return result == 0 ? NoReply : Result(result);
}
