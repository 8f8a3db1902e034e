#ifndef BRINDLOW_PACKAGES_CHUNKEDWRITE_H
#define BRINDLOW_PACKAGES_CHUNKEDWRITE_H

#include <QByteArray>

#include <functional>

// Writes a slot container in chunks, each acknowledged before the next
// goes and tried a few times: the loop the code and QML slot uploads share.
struct ChunkedWrite
{
    int chunkSize = 384;
    int attempts = 5;
    // One attempt at one chunk: true when the board acknowledged it.
    std::function<bool(const QByteArray &chunk, quint32 offset)> attempt;
    // (bytes acknowledged before this chunk, total), and (total, total) at
    // the end whatever the outcome.
    std::function<void(qint64 bytes, qint64 total)> progress;
    // Reported once when a chunk failed every attempt.
    std::function<void()> failed;

    // True when every chunk went and no abort was asked for; the abort flag
    // is read before each chunk.
    bool run(const QByteArray &container, const bool &abortRequested) const
    {
        const qint64 total = container.size();
        qint64 offset = 0;
        bool ok = true;
        while (offset < total && !abortRequested) {
            const QByteArray chunk = container.mid(offset, chunkSize);
            bool written = false;
            for (int a = 0; a < attempts && !written; ++a)
                written = attempt(chunk, quint32(offset));
            if (!written) {
                failed();
                ok = false;
                break;
            }
            if (progress)
                progress(offset, total);
            offset += chunk.size();
        }
        if (progress)
            progress(total, total);
        return ok && !abortRequested;
    }
};

#endif // BRINDLOW_PACKAGES_CHUNKEDWRITE_H
