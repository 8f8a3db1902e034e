#include "residentpages.h"

#include <QList>
#include <QMutex>

#include <cstdint>
#include <utility>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ResidentPages {

#if defined(Q_OS_LINUX)

namespace {

struct SegmentSearch
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool found = false;
};

int findReadOnlySegment(dl_phdr_info *info, size_t, void *data)
{
    auto *range = static_cast<SegmentSearch *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W))
            continue;
        // Only the part that comes from the file (a writable segment's
        // zero-filled tail is excluded above anyway).
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_filesz;
        if (range->begin >= begin && range->end <= end) {
            range->found = true;
            return 1;
        }
    }
    return 0;
}

} // namespace

bool inReadOnlyFile(const void *data, qsizetype size)
{
    if (!data || size <= 0)
        return false;
    SegmentSearch range;
    range.begin = reinterpret_cast<std::uintptr_t>(data);
    range.end = range.begin + std::uintptr_t(size);
    if (range.end < range.begin)
        return false;
    dl_iterate_phdr(findReadOnlySegment, &range);
    return range.found;
}

qsizetype release(const void *data, qsizetype size)
{
    if (!inReadOnlyFile(data, size))
        return 0;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Whole pages only: the neighbours' data on a shared page stays mapped.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + std::uintptr_t(size)) / page * page;
    if (last <= first)
        return 0;
    // A private mapping of a file that was never written to: its pages come
    // back from the file as they were.
    if (madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED) != 0)
        return 0;
    return qsizetype(last - first);
}

qsizetype residentBytes(const void *data, qsizetype size)
{
    if (!data || size <= 0)
        return 0;
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        return -1;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    qsizetype resident = 0;
    // One 64-bit entry a page; the top bit says whether it is present.
    for (std::uintptr_t p = begin / page; p <= (begin + std::uintptr_t(size) - 1) / page; ++p) {
        quint64 entry = 0;
        if (pread(pagemap, &entry, sizeof entry, off_t(p * sizeof entry)) != ssize_t(sizeof entry)) {
            resident = -1;
            break;
        }
        if (entry >> 63)
            resident += qsizetype(page);
    }
    close(pagemap);
    return resident;
}

namespace {

// The ranges noted by track(): beginning and size.
QMutex trackedRangesLock;
QList<std::pair<const void *, qsizetype>> trackedRanges;

} // namespace

void track(const void *data, qsizetype size)
{
    if (!inReadOnlyFile(data, size))
        return;
    const QMutexLocker locker(&trackedRangesLock);
    const std::pair<const void *, qsizetype> range(data, size);
    if (!trackedRanges.contains(range))
        trackedRanges.append(range);
}

qsizetype releaseTracked()
{
    const QMutexLocker locker(&trackedRangesLock);
    qsizetype released = 0;
    for (const auto &[data, size] : std::as_const(trackedRanges))
        released += release(data, size);
    return released;
}

#else

bool inReadOnlyFile(const void *, qsizetype)
{
    return false;
}

qsizetype release(const void *, qsizetype)
{
    return 0;
}

qsizetype residentBytes(const void *, qsizetype)
{
    return -1;
}

void track(const void *, qsizetype) {}

qsizetype releaseTracked()
{
    return 0;
}

#endif

} // namespace ResidentPages
