#ifndef BRINDLOW_PACKAGES_PACKAGEFILE_H
#define BRINDLOW_PACKAGES_PACKAGEFILE_H

#include "packages/formats/ruxopackage.h"

#include <QByteArray>

// The package file (".ruxopkg"): a qCompress block (4-byte length, zlib
// stream) of the tag "RUXO Packet", a 0 byte, then entries of key (0-ended),
// u32 length and value. The application only reads these files.
class PackageFile
{
public:
    // What a package file may inflate to; a larger one is invalid.
    static constexpr qsizetype maxInflatedSize = 64 * 1024 * 1024;

    // The record of a package file's bytes; a damaged or foreign file gives
    // a default record with loadOk false.
    static RuxoPackage read(const QByteArray &data);
};

#endif // BRINDLOW_PACKAGES_PACKAGEFILE_H
