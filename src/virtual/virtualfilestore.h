#ifndef BRINDLOW_VIRTUAL_VIRTUALFILESTORE_H
#define BRINDLOW_VIRTUAL_VIRTUALFILESTORE_H

#include <QByteArray>
#include <QMap>
#include <QString>

class VByteArray;

// The simulated controller's file system, held in memory for the run: paths
// (case-sensitive, ordered by QString comparison) mapped to file contents.
// Directories are not stored; one exists while some path lies beneath it.
//
// Requests may come from any tool on the network through the session's bridge
// servers, so the store is capped: a write that would make a file larger than
// maxFileSize, or the whole store larger than maxStoreSize, fails and
// allocates nothing.
class VirtualFileStore
{
public:
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;
    static constexpr qint64 maxStoreSize = 64 * 1024 * 1024;
    // What one stored path costs beside its contents, so that a flood of
    // empty files is capped as well.
    static constexpr qint64 entryOverhead = 64;
    static constexpr int maxReadChunk = 400;

    // Request handlers: each takes the request body after the command id and
    // returns the whole reply payload. A listing is answered in pages that
    // each fit in one reply.
    QByteArray list(VByteArray &body) const;
    QByteArray read(VByteArray &body) const;
    QByteArray write(VByteArray &body);
    QByteArray makeDirectory(VByteArray &body) const;
    QByteArray remove(VByteArray &body);

    const QMap<QString, QByteArray> &files() const { return mFiles; }
    // Bytes counted against maxStoreSize.
    qint64 usedBytes() const { return mUsed; }

private:
    static qint64 cost(const QString &path, qint64 size);
    QMap<QString, QByteArray>::iterator erase(QMap<QString, QByteArray>::iterator it);

    QMap<QString, QByteArray> mFiles;
    qint64 mUsed = 0;
};

#endif // BRINDLOW_VIRTUAL_VIRTUALFILESTORE_H
