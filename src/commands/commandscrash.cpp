// The blocking crash-dump, crash-report and bootloader-memory operations of
// the command layer. Diagnostics go to the debug log with the prefix
// "crash dump:"; nothing is shown to the user.
#include "commands.h"

#include "commands/commandslog.h"
#include "commands/replywait.h"

#include <QElapsedTimer>

namespace {

// Lets callers pass null for outputs they do not want, so the methods below can report results
// without testing each pointer.
template<typename T> void setOutput(T *output, const T &value)
{
    if (output)
        *output = value;
}

} // namespace

// Asks for the dump size first, then fetches chunks until that many bytes are held. An empty array
// has several causes, and res tells some of them apart: it is -1 when the operation could not
// start, the size is above the limit or the transfer stalled without an error code, and otherwise
// carries the device's own code. It stays 0 when the device reports a size of zero and when the
// user cancels.
QByteArray Commands::crashDumpBlockRead(int *res, QString *appSha, int slot)
{
    BlockingOperation operation(this, "crash dump read");
    if (!operation.started()) {
        setOutput(res, -1);
        return {};
    }
    // Clears a cancel left over from an earlier transfer, which would otherwise stop this one
    // after its first chunk. A call that could not start returns before this and leaves the flag
    // alone.
    mFileCancelled = false;
    setOutput(res, 0);
    setOutput(appSha, QString());

    short infoRes = 0;
    quint32 size = 0;
    const auto listenInfo = [&](ReplyWait &wait) {
        wait.on(&Commands::crashDumpInfoRx,
                [&](short r, unsigned int dumpSize, unsigned int, const QString &sha) {
                    infoRes = r;
                    size = dumpSize;
                    setOutput(appSha, sha);
                    wait.finish();
                });
    };
    if (!ReplyWait::once(this, crashInfoWaitMs, listenInfo, [&] { crashDumpInfo(slot); })) {
        qCDebug(lcCommands) << "crash dump: no answer asking for the size";
        return {};
    }
    // A zero size with code 0 is not an error: the result is empty and res is 0.
    if (infoRes != 0 || size == 0) {
        setOutput(res, int(infoRes));
        return {};
    }
    // The size comes from the reply and decides how long the loop below runs and how much it
    // stores, so it is bounded before the first chunk is requested.
    if (size > maxCrashDumpSize) {
        qCDebug(lcCommands) << "crash dump: size" << size << "is above the limit of" << maxCrashDumpSize;
        setOutput(res, -1);
        return {};
    }

    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray dump;
    while (dump.size() < qsizetype(size)) {
        // The bytes held so far give the next offset, so chunks may have any length: after replies
        // of 400 and 300 bytes the next request is for offset 700.
        const quint32 offset = quint32(dump.size());
        short chunkRes = 0;
        const auto listen = [&](ReplyWait &wait) {
            wait.on(&Commands::crashDumpReadRx,
                    [&](short r, unsigned int replyOffset, unsigned int, const QByteArray &data) {
                        // Requests can be sent more than once, so a second answer to an earlier
                        // offset may arrive late. Appending it would duplicate bytes in the dump,
                        // so it is skipped and the wait goes on.
                        if (replyOffset != offset) {
                            qCDebug(lcCommands) << "crash dump: chunk for offset" << replyOffset
                                                << "while waiting for" << offset;
                            return;
                        }
                        chunkRes = r;
                        if (r == 0)
                            dump.append(data);
                        wait.finish();
                    });
        };
        // The outcome of the wait is not looked at here. No answer, an error code and an empty
        // chunk all leave the dump at its old size, which the next check catches.
        ReplyWait::withRepeats(this, crashChunkWaitMs, crashChunkMaxSends, listen,
                               [&] { crashDumpRead(offset, 0, slot); });
        if (dump.size() == qsizetype(offset)) {
            setOutput(res, chunkRes != 0 ? int(chunkRes) : -1);
            qCDebug(lcCommands) << "crash dump: stalled at offset" << offset << "of" << size << "res"
                                << chunkRes;
            return {};
        }
        reportFileProgress(dump.size(), size, elapsed.elapsed());
        // The flag is only looked at between chunks. A cancel discards everything received, even
        // if the chunk just stored was the last one.
        if (mFileCancelled)
            return {};
    }
    return dump;
}

// Returns the device's result code, or -1 when the operation could not start or no answer came. In
// those two cases the outputs are not written; when a reply comes they are filled whatever its
// code is, so check the return value first.
int Commands::crashDumpBlockList(int *slotCount, QList<int> *sizes, QStringList *shas)
{
    BlockingOperation operation(this, "crash dump list");
    if (!operation.started())
        return -1;
    int result = -1;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::crashDumpListRx,
                [&](short r, int count, const QList<int> &sizeList, const QStringList &shaList) {
                    result = r;
                    setOutput(slotCount, count);
                    setOutput(sizes, sizeList);
                    setOutput(shas, shaList);
                    wait.finish();
                });
    };
    ReplyWait::once(this, crashListWaitMs, listen, [&] { crashDumpList(); });
    return result;
}

// Returns the code from the reply. The start value of -1 survives when nothing answers, so a reply
// carrying -1 looks the same as silence except for the log line.
int Commands::crashDumpBlockErase()
{
    BlockingOperation operation(this, "crash dump erase");
    if (!operation.started())
        return -1;
    int result = -1;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::crashDumpEraseRx, [&](short r) {
            result = r;
            wait.finish();
        });
    };
    if (!ReplyWait::once(this, crashEraseWaitMs, listen, [&] { crashDumpErase(); }))
        qCDebug(lcCommands) << "crash dump: no answer to the erase";
    return result;
}

// Sets ok to false before trying to start, so a refused operation reads as a failure. It becomes
// true only if a report arrived during the wait.
CRASH_REPORT Commands::crashReportBlocking(bool *ok)
{
    setOutput(ok, false);
    BlockingOperation operation(this, "crash report");
    if (!operation.started())
        return {};
    CRASH_REPORT result;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::crashReportRx, [&](const CRASH_REPORT &report) {
            result = report;
            wait.finish();
        });
    };
    setOutput(ok, ReplyWait::once(this, crashReportWaitMs, listen, [&] { crashReportGet(); }));
    return result;
}

// An empty list is a valid answer, so ok is what separates "nothing collected" from "no reply".
QList<CRASH_COLLECTED_ENTRY> Commands::crashCollectedList(bool *ok)
{
    setOutput(ok, false);
    BlockingOperation operation(this, "collected crash list");
    if (!operation.started())
        return {};
    QList<CRASH_COLLECTED_ENTRY> result;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::crashCollectedListRx, [&](const QList<CRASH_COLLECTED_ENTRY> &entries) {
            result = entries;
            wait.finish();
        });
    };
    setOutput(ok, ReplyWait::once(this, crashCollectedWaitMs, listen, [&] { crashCollectedGetList(); }));
    return result;
}

// Fetches one collected entry chunk by chunk, with the total length taken from the replies. With a
// total of 1000 and chunks of 400, the offsets are 0, 400 and 800, and the loop ends at 1000
// bytes. If the chunk limit is reached first, the partial data is still returned with ok false, so
// callers must test ok and not just for emptiness.
QByteArray Commands::crashCollectedRead(int index, bool *ok)
{
    setOutput(ok, false);
    BlockingOperation operation(this, "collected crash read");
    if (!operation.started())
        return {};

    QByteArray received;
    quint32 total = 0;
    for (int chunk = 0; chunk < crashCollectedMaxChunks; ++chunk) {
        const quint32 offset = quint32(received.size());
        const qsizetype before = received.size();
        bool accepted = false;
        const auto listen = [&](ReplyWait &wait) {
            wait.on(&Commands::crashCollectedReadRx, [&](short r, int replyIndex, unsigned int replyOffset,
                                                         unsigned int len, const QByteArray &data) {
                // A reply for another entry or offset is ignored without ending the wait. An error
                // code for the right chunk does end it, with accepted still false, so the read
                // fails at once instead of running into the timeout.
                if (replyIndex != index || replyOffset != offset)
                    return;
                if (r == 0) {
                    accepted = true;
                    total = len;
                    received.append(data);
                }
                wait.finish();
            });
        };
        if (!ReplyWait::once(this, crashCollectedWaitMs, listen,
                             [&] { crashCollectedGetChunk(index, offset, 0); }) ||
            !accepted)
            return {};
        if (total != 0 && received.size() >= qsizetype(total))
            break;
        // An accepted but empty chunk would make the next request ask for the same offset again,
        // so no growth ends the read.
        if (received.size() == before)
            return {};
    }
    // Demands an exact match: more bytes than announced also gives false, as does a total of zero.
    setOutput(ok, total != 0 && received.size() == qsizetype(total));
    return received;
}

// Returns an empty array for a refused start, a timeout and an error code alike; the caller cannot
// tell which it was.
QByteArray Commands::bmReadMemWait(unsigned int addr, unsigned short size, int timeoutMs)
{
    BlockingOperation operation(this, "bootloader memory read");
    if (!operation.started())
        return {};
    QByteArray result;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::bmReadMemRes, [&](int r, const QByteArray &data) {
            // Data that came with an error code is not the memory asked for.
            if (r == 0)
                result = data;
            wait.finish();
        });
    };
    ReplyWait::once(this, timeoutMs, listen, [&] { bmReadMem(addr, size); });
    return result;
}

// Returns the code from the reply, or bmWriteNoAnswer if the operation could not start or timed
// out. The signal waited for is emitted for both the plain and the LZO write reply, so either one
// ends the wait.
int Commands::bmWriteMemWait(unsigned int addr, const QByteArray &data, int timeoutMs)
{
    BlockingOperation operation(this, "bootloader memory write");
    if (!operation.started())
        return bmWriteNoAnswer;
    int result = bmWriteNoAnswer;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::bmWriteFlashRes, [&](int r) {
            result = r;
            wait.finish();
        });
    };
    ReplyWait::once(this, timeoutMs, listen, [&] { bmWriteFlash(addr, data); });
    return result;
}
