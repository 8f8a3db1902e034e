#ifndef BRINDLOW_APP_HEAPTRIMMER_H
#define BRINDLOW_APP_HEAPTRIMMER_H

#include <QObject>
#include <QTimer>

// Gives memory the C library's allocator holds freed back to the system.
// Pages and screens that leave the scene free their pictures (some MB);
// the allocator keeps such memory for reuse rather than returning it, and
// the process stays as large as while they were drawn. Every
// checkIntervalMs, when at least unusedLimitBytes lie freed, the trim hands
// back the whole pages among them (some 100 us; a page used again later
// costs one fault). The limit is low: at idle on RT Data some 0.8 MB lie
// freed in small pieces between live blocks, and trimming them every check
// kept a few hundred kB fewer pages. Each check also lets go of the pages
// of the pictures and fonts in the binary that were read since
// (ResidentPages::track): the pictures of pages out of view stay mapped
// otherwise, though nothing reads them until they are shown again.
class HeapTrimmer : public QObject
{
    Q_OBJECT

public:
    static constexpr int checkIntervalMs = 10000;
    static constexpr qint64 unusedLimitBytes = 512 * 1024;

    explicit HeapTrimmer(QObject *parent = nullptr);

    // Looks every checkIntervalMs from now on.
    void start();
    // Bytes the allocator holds freed in its heap; -1 where it cannot tell.
    static qint64 unusedBytes();
    // Trims if at least unusedLimitBytes lie freed; true if it trimmed.
    bool trimIfWorthIt();

private:
    void check();

    QTimer mTimer;
};

#endif // BRINDLOW_APP_HEAPTRIMMER_H
