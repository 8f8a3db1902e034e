// Walks arbitrary bytes as a resource pack. Under ASan and UBSan the walk
// itself must stay inside the input; and a pack it lets through is
// registered with Qt and listed whole, every file read, as the
// configuration and firmware listings do: whatever passes the walk must not
// make Qt read outside the pack. Qt is not instrumented, so the pack it
// reads ends right before a page that may not be read: a read past the end
// faults.
#include "../quietapplication.h"

#include "config/resourcepack.h"

#include <QDirIterator>
#include <QFile>
#include <QResource>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No copy: ASan sees any read past the fuzzer's own buffer.
    const QByteArray pack = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!ResourcePack::check(pack))
        return 0;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = (size + page - 1) / page + 1;
    auto *mapped = static_cast<uchar *>(
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED)
        return 0;
    mprotect(mapped + (pages - 1) * page, page, PROT_NONE);
    uchar *bytes = mapped + (pages - 1) * page - size;
    std::memcpy(bytes, data, size);
    const QString root = QStringLiteral("/fuzz");
    if (!QResource::registerResource(bytes, root)) {
        munmap(mapped, pages * page);
        return 0;
    }
    QDirIterator it(QStringLiteral(":/fuzz"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    // A compressed file may inflate to the bound the walk allows (64 MiB):
    // fine for the application, which reads one file at a time, but many of
    // them in one input would pass the fuzzer's memory limit.
    qint64 budget = 32 * 1024 * 1024;
    while (it.hasNext()) {
        QFile file(it.next());
        const qint64 size = it.fileInfo().size();
        if (size > budget || !file.open(QIODevice::ReadOnly))
            continue;
        budget -= qMax<qint64>(size, 1);
        file.readAll();
    }
    QResource::unregisterResource(bytes, root);
    munmap(mapped, pages * page);
    return 0;
}
