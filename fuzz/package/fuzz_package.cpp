// Reads arbitrary bytes as a package file. The first byte chooses the form:
// the bytes as the file (the zlib block too is the fuzzer's), or the bytes
// as the inflated contents, compressed here, so that the fuzzer works on
// the entries themselves. Under ASan and UBSan. A package that reads holds
// the file it came from and values no larger than the contents.
#include "../quietapplication.h"

#include "packages/formats/packagefile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool asContents = data[0] & 1;
    const QByteArray file = asContents ? qCompress(QByteArrayLiteral("RUXO Packet") + '\0' + rest, 1) : rest;
    const RuxoPackage pkg = PackageFile::read(file);
    if (pkg.loadOk && pkg.compressedData != file)
        std::abort();
    const qsizetype bound = asContents ? rest.size() : PackageFile::maxInflatedSize;
    for (const QByteArray &value : {pkg.lispData, pkg.icon, pkg.iconLight}) {
        if (value.size() > bound)
            std::abort();
    }
    if (pkg.qmlFile.size() > bound || pkg.description.size() > bound || pkg.profile.size() > bound)
        std::abort();
    return 0;
}
