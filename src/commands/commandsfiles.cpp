// The blocking file transfers of the command layer: list, read, write, make a
// folder and remove a path on the controller's storage, each request waited
// for in a nested event loop and sent again when its reply does not come.
#include "commands.h"

#include "commands/commandslog.h"
#include "commands/replywait.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>

void Commands::reportFileProgress(qint64 done, qint64 total, qint64 elapsedMs)
{
    mFilePercentage = total > 0 ? double(done) / double(total) * 100.0 : 0.0;
    mFileSpeed = double(done) / double(qMax<qint64>(elapsedMs, 1)) * 1000.0;
    Q_EMIT fileProgress(int32_t(done), int32_t(total), mFilePercentage, mFileSpeed);
}

void Commands::fileBlockCancel()
{
    mFileCancelled = true;
    mFilePercentage = 0;
    mFileSpeed = 0;
    Q_EMIT fileProgress(0, 0, 0.0, 0.0);
}

void Commands::expireWait()
{
    if (!mRunningWaits.isEmpty())
        mRunningWaits.last()->expire();
}

QVariantList Commands::fileBlockList(const QString &path)
{
    return fileBlockList(path, nullptr);
}

QVariantMap Commands::fileBlockListing(const QString &path)
{
    bool answered = false;
    const QVariantList entries = fileBlockList(path, &answered);
    return {{QStringLiteral("ok"), answered}, {QStringLiteral("entries"), entries}};
}

QVariantList Commands::fileBlockList(const QString &path, bool *answered)
{
    if (answered)
        *answered = false;
    BlockingOperation operation(this, "file list");
    if (!operation.started())
        return {};
    mFileCancelled = false;
    bool complete = true;

    QList<FILE_LIST_ENTRY> entries;
    QSet<QString> names;
    bool hasMore = false;
    do {
        const QString from = entries.isEmpty() ? QString() : entries.constLast().name;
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
                for (const FILE_LIST_ENTRY &file : std::as_const(fresh)) {
                    names.insert(file.name);
                    entries.append(file);
                }
                hasMore = more;
                wait.finish();
            });
        };
        if (!ReplyWait::withRepeats(this, fileWaitMs, fileMaxSends, listen, [&] { fileList(path, from); })) {
            qCWarning(lcCommands) << "Could not list files";
            complete = false;
            break;
        }
    } while (hasMore && !mFileCancelled);
    if (answered)
        *answered = complete && !mFileCancelled;

    std::stable_sort(entries.begin(), entries.end(), [](const FILE_LIST_ENTRY &a, const FILE_LIST_ENTRY &b) {
        return a.name.toLower() < b.name.toLower();
    });
    QVariantList result;
    result.reserve(entries.size());
    for (const FILE_LIST_ENTRY &entry : std::as_const(entries))
        result.append(QVariant::fromValue(entry));
    return result;
}

QByteArray Commands::fileBlockRead(const QString &path)
{
    BlockingOperation operation(this, "file read");
    if (!operation.started())
        return {};
    mFileCancelled = false;

    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray buffer;
    for (;;) {
        const qsizetype offset = buffer.size();
        qint64 size = -1;
        bool gotBytes = false;
        const auto listen = [&](ReplyWait &wait) {
            wait.on(&Commands::fileReadRx, [&](int replyOffset, int fileSize, const QByteArray &data) {
                // A late answer to an earlier request of this read.
                if (replyOffset != offset) {
                    qCDebug(lcCommands)
                        << "file read: Wrong offset" << replyOffset << "while waiting for" << offset;
                    return;
                }
                size = fileSize;
                gotBytes = !data.isEmpty();
                // Room for the whole file at once, up to the bound of what is
                // taken on a controller's word; larger files grow as they come.
                if (offset == 0 && fileSize > 0)
                    buffer.reserve(qMin<qsizetype>(fileSize, maxReserveFromController));
                buffer.append(data);
                wait.finish();
            });
        };
        ReplyWait::withRepeats(this, fileWaitMs, fileMaxSends, listen, [&] { fileRead(path, int(offset)); });

        if (size < 0) {
            qCWarning(lcCommands) << "Could not read file" << path;
            return {};
        }
        if (buffer.size() >= size)
            return buffer;
        // A controller that sends nothing while bytes remain would be asked
        // for the same chunk for ever.
        if (!gotBytes) {
            qCWarning(lcCommands) << "Could not read file" << path << ": no bytes at offset" << offset << "of"
                                  << size;
            return {};
        }
        reportFileProgress(buffer.size(), size, elapsed.elapsed());
        if (mFileCancelled)
            return {};
    }
}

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
