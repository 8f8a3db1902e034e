// Walks arbitrary bytes as a resource pack. Under ASan and UBSan the walk
// itself must stay inside the input; and a pack it lets through is
// registered with Qt and listed whole, every file read, as the
// configuration and firmware listings do: whatever passes the walk must not
// make Qt read outside the pack.
#include "../quietapplication.h"

#include "config/resourcepack.h"

#include <QDirIterator>
#include <QFile>
#include <QResource>

#include <cstddef>
#include <cstdint>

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
    const auto *bytes = reinterpret_cast<const uchar *>(pack.constData());
    const QString root = QStringLiteral("/fuzz");
    if (!QResource::registerResource(bytes, root))
        return 0;
    QDirIterator it(QStringLiteral(":/fuzz"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }
    QResource::unregisterResource(bytes, root);
    return 0;
}
