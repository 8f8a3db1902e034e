// The blocking file transfers of the command layer: list, read, write, make a
// folder and remove a path on the controller's storage, each request waited
// for in a nested event loop and sent again when its reply does not come.
#include "commands.h"

#include "commands/commandslog.h"
#include "commands/replywait.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cmath>

// Both figures are means since the transfer began, not momentary values: 50000 of 200000 bytes
// after 2000 ms give 25 percent and 25000 bytes per second. A total of zero yields 0 percent, and
// an elapsed time of 0 ms counts as 1, so neither line divides by zero.
void Commands::reportFileProgress(qint64 done, qint64 total, qint64 elapsedMs)
{
    mFilePercentage = total > 0 ? double(done) / double(total) * 100.0 : 0.0;
    mFileSpeed = double(done) / double(qMax<qint64>(elapsedMs, 1)) * 1000.0;
    // The signal carries 32-bit counts, so done and total must stay below 2 GiB.
    Q_EMIT fileProgress(int32_t(done), int32_t(total), mFilePercentage, mFileSpeed);
}

// Only raises a flag and resets the displayed progress. List, read and write look at the flag
// between two requests, so nothing here ends a wait that is already running. The flag stays set
// until the next transfer that starts clears it.
void Commands::fileBlockCancel()
{
    mFileCancelled = true;
    mFilePercentage = 0;
    mFileSpeed = 0;
    Q_EMIT fileProgress(0, 0, 0.0, 0.0);
}

// Waits can nest, so the last entry of mRunningWaits is the one expired. With no wait running the
// call does nothing.
void Commands::expireWait()
{
    if (!mRunningWaits.isEmpty())
        mRunningWaits.last()->expire();
}

QString Commands::listCutText(qsizetype maxEntries)
{
    return tr("The card lists more entries than can be shown: only the first %1 were read.").arg(maxEntries);
}

QString Commands::transferBusyText()
{
    return tr("Another card transfer is running.");
}

namespace {

QVariantList variantsOf(const QList<FILE_LIST_ENTRY> &entries)
{
    QVariantList out;
    out.reserve(entries.size());
    for (const FILE_LIST_ENTRY &entry : entries)
        out.append(QVariant::fromValue(entry));
    return out;
}

} // namespace

// A cut listing still has "ok" true, so a caller must look at "cut" as well. When "ok" is false,
// "entries" may still hold the pages that arrived before the failure.
QVariantMap Commands::fileBlockListing(const QString &path)
{
    const FileListing listing = fileBlockListFolder(path);
    return {{QStringLiteral("ok"), listing.answered},
            {QStringLiteral("cut"), listing.cut},
            {QStringLiteral("entries"), variantsOf(listing.entries)}};
}

// Reads the folder page by page: each request names the last entry received, and the reply says
// whether more follow. If a first page brings a and b with more to come, the next request starts
// from b. A refusal, time-out, stall or cancel leaves answered false.
Commands::FileListing Commands::fileBlockListFolder(const QString &path, qsizetype maxEntries)
{
    FileListing listing;
    BlockingOperation operation(this, "file list");
    // Refused while another transfer runs: what the last one said is not
    // why this one brought nothing.
    if (!operation.started()) {
        mFileError = transferBusyText();
        return listing;
    }
    // Reset only after the operation has started, so that a refused call does not wipe out a
    // cancel meant for the transfer that is running.
    mFileCancelled = false;
    mFileError.clear();
    // A limit of zero or less becomes 1.
    maxEntries = qMax<qsizetype>(maxEntries, 1);

    QList<FILE_LIST_ENTRY> &entries = listing.entries;
    QSet<QString> names;
    bool hasMore = true;
    bool complete = true;
    while (hasMore && !mFileCancelled) {
        // Paging relies on the order in which the controller sent the names, so the entries must
        // not be sorted before this loop has ended.
        const QString from = entries.isEmpty() ? QString() : entries.constLast().name;
        bool stalled = false;
        const auto listen = [&](ReplyWait &wait) {
            wait.on(&Commands::fileListRx, [&](bool more, const QList<FILE_LIST_ENTRY> &files) {
                QList<FILE_LIST_ENTRY> fresh;
                for (const FILE_LIST_ENTRY &file : files) {
                    if (!names.contains(file.name))
                        fresh.append(file);
                }
                // The answer to a page asked again after its time-out comes
                // twice: the copy brings nothing new and answers nothing.
                if (!files.isEmpty() && fresh.isEmpty()) {
                    qCDebug(lcCommands) << "file list: a page came again, ignored";
                    return;
                }
                // A page may be taken in part: with a limit of 100 and 98 entries held, five new
                // names add two and set cut.
                for (const FILE_LIST_ENTRY &file : std::as_const(fresh)) {
                    if (entries.size() >= maxEntries) {
                        listing.cut = true;
                        break;
                    }
                    names.insert(file.name);
                    entries.append(file);
                }
                // Reaching the limit exactly is a cut only if the controller has more. A folder of
                // exactly maxEntries files is complete.
                listing.cut = listing.cut || (more && entries.size() >= maxEntries);
                // "More" with nothing new would ask for the same page for ever.
                stalled = more && fresh.isEmpty();
                hasMore = more && !listing.cut && !stalled;
                wait.finish();
            });
        };
        if (!ReplyWait::withRepeats(this, fileWaitMs, fileMaxSends, listen, [&] { fileList(path, from); })) {
            qCWarning(lcCommands) << "Could not list files";
            complete = false;
            break;
        }
        if (stalled) {
            qCWarning(lcCommands) << "Could not list files:" << path << "says more after" << from
                                  << "but gives nothing";
            complete = false;
        }
    }
    listing.answered = complete && !mFileCancelled;
    // A cancel leaves the error text empty, which lets a caller tell it from a failure.
    if (mFileCancelled)
        mFileError.clear();
    else if (!listing.answered)
        mFileError = tr("Could not read the card");
    else if (listing.cut)
        mFileError = listCutText(maxEntries);

    // Each name lowered once, not at every comparison.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.append({entries.at(i).name.toLower(), i});
    // Names that differ only in case have equal keys; the stable sort keeps them in the order the
    // controller sent them.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<FILE_LIST_ENTRY> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once in keys, so no entry is moved from twice, and the emptied list is
    // replaced right after.
    for (const auto &key : std::as_const(keys))
        sorted.append(std::move(entries[key.second]));
    entries = std::move(sorted);
    return listing;
}

// Asks for the bytes at the offset equal to what has already arrived, until the buffer holds the
// size the board reports. An empty result can mean a failure, a cancel or an empty file;
// mFileError has text only for a failure or a refusal.
QByteArray Commands::fileBlockRead(const QString &path)
{
    BlockingOperation operation(this, "file read");
    if (!operation.started()) {
        mFileError = transferBusyText();
        return {};
    }
    mFileCancelled = false;
    mFileError.clear();
    const QString name = path.section(QLatin1Char('/'), -1);

    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray buffer;
    for (;;) {
        const qsizetype offset = buffer.size();
        qint64 size = -1;
        bool answered = false;
        bool gotBytes = false;
        const auto listen = [&](ReplyWait &wait) {
            wait.on(&Commands::fileReadRx, [&](int replyOffset, int fileSize, const QByteArray &data) {
                // A late answer to an earlier request of this read.
                if (replyOffset != offset) {
                    qCDebug(lcCommands)
                        << "file read: Wrong offset" << replyOffset << "while waiting for" << offset;
                    return;
                }
                // The answer is recorded and the wait ended before the size is checked, so a bad
                // size gets its own message below instead of counting as silence and being asked
                // for again.
                answered = true;
                size = fileSize;
                wait.finish();
                // Nothing of a file larger than what is read from a
                // controller, or of an impossible size, is kept: the board's
                // word on its size is checked before its first bytes.
                if (fileSize < 0 || fileSize > maxFileReadSize)
                    return;
                gotBytes = !data.isEmpty();
                // Room for the whole file, once: the buffer never grows by
                // copying itself as the chunks come.
                if (offset == 0 && fileSize > 0)
                    buffer.reserve(fileSize);
                buffer.append(data);
            });
        };
        ReplyWait::withRepeats(this, fileWaitMs, fileMaxSends, listen, [&] { fileRead(path, int(offset)); });

        if (!answered) {
            qCWarning(lcCommands) << "Could not read file" << path;
            mFileError = tr("Could not read %1: the board did not answer.").arg(name);
            return {};
        }
        // A size of 2 GiB or more comes as a negative one.
        if (size < 0) {
            qCWarning(lcCommands) << "Could not read file" << path << ": the board gives its size as" << size;
            mFileError = tr("%1: the board gave an impossible size.").arg(name);
            return {};
        }
        if (size > maxFileReadSize) {
            qCWarning(lcCommands) << "Could not read file" << path << ": the board gives its size as" << size
                                  << "bytes, more than" << maxFileReadSize;
            // The size is rounded up, so a file one byte over a limit of N whole megabytes is
            // shown as N + 1 and not as the limit itself.
            mFileError = tr("%1 is too large to read: the board gives its size as %2 MB, and at most %3 MB "
                            "are read from a board.")
                             .arg(name)
                             .arg(std::ceil(double(size) / (1024 * 1024)), 0, 'f', 0)
                             .arg(maxFileReadSize / (1024 * 1024));
            return {};
        }
        // This must come before the test for missing bytes: an empty file has size 0 and no data,
        // and is complete. It also comes before the cancel test, so a cancel during the last chunk
        // still returns the whole file.
        if (buffer.size() >= size)
            return buffer;
        // A controller that sends nothing while bytes remain would be asked
        // for the same chunk for ever.
        if (!gotBytes) {
            qCWarning(lcCommands) << "Could not read file" << path << ": no bytes at offset" << offset << "of"
                                  << size;
            mFileError = tr("Could not read %1: the board stopped sending it.").arg(name);
            return {};
        }
        reportFileProgress(buffer.size(), size, elapsed.elapsed());
        if (mFileCancelled)
            return {};
    }
}

// Sends the data in pieces of up to fileWriteChunk bytes and waits for each to be acknowledged
// before the next. With a chunk of 400, 1000 bytes would go out at offsets 0, 400 and 800. Every
// way of failing returns false and, unlike list and read, leaves mFileError as it was.
bool Commands::fileBlockWrite(const QString &path, const QByteArray &data)
{
    BlockingOperation operation(this, "file write");
    if (!operation.started())
        return false;
    mFileCancelled = false;

    QElapsedTimer elapsed;
    elapsed.start();
    const qsizetype total = data.size();
    qsizetype offset = 0;
    for (;;) {
        // The last chunk is shorter when the data runs out. Empty data still sends one request,
        // with an empty chunk and a total of 0.
        const QByteArray chunk = data.mid(offset, fileWriteChunk);
        bool acknowledged = false;
        const auto listen = [&](ReplyWait &wait) {
            wait.on(&Commands::fileWriteRx, [&](int replyOffset, bool ok) {
                // A repeated acknowledgement of an earlier chunk.
                if (replyOffset != offset) {
                    qCDebug(lcCommands) << "file write: acknowledgement for offset" << replyOffset
                                        << "while waiting for" << offset;
                    return;
                }
                // A negative acknowledgement ends the wait too, so a chunk the controller refuses
                // is not sent again.
                acknowledged = ok;
                wait.finish();
            });
        };
        ReplyWait::withRepeats(this, fileWaitMs, fileMaxSends, listen,
                               [&] { fileWrite(path, int(offset), int(total), chunk); });
        if (!acknowledged)
            return false;

        offset += chunk.size();
        if (offset >= total)
            return true;
        reportFileProgress(offset, total, elapsed.elapsed());
        if (mFileCancelled)
            return false;
    }
}

// A repeat may reach the controller after the first request was already carried out and only its
// reply was lost. The result is then what the controller says about a folder that exists.
bool Commands::fileBlockMkdir(const QString &path)
{
    BlockingOperation operation(this, "make folder");
    if (!operation.started())
        return false;
    mFileCancelled = false;
    bool result = false;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::fileMkdirRx, [&](bool ok) {
            result = ok;
            wait.finish();
        });
    };
    ReplyWait::withRepeats(this, fileWaitMs, fileMaxSends, listen, [&] { fileMkdir(path); });
    return result;
}

// The reply carries only a result and no path, so the first one to arrive during the wait settles
// it. False covers a refused start, silence and a controller that could not remove the path.
bool Commands::fileBlockRemove(const QString &path)
{
    BlockingOperation operation(this, "remove");
    if (!operation.started())
        return false;
    mFileCancelled = false;
    bool result = false;
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::fileRemoveRx, [&](bool ok) {
            result = ok;
            wait.finish();
        });
    };
    ReplyWait::withRepeats(this, fileWaitMs, fileMaxSends, listen, [&] { fileRemove(path); });
    return result;
}
