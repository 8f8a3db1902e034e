/*
 * Reads a package file into a RuxoPackage: inflates it, checks the tag at its start, then walks
 * records made of a 0-terminated key, a four-byte length and a value. Unknown keys are stepped
 * over by their length. A record that breaks off ends the walk, and the fields read before it are
 * kept.
 */
#include "packagefile.h"

#include "config/zlibcodec.h"
#include "packages/packageslog.h"
#include "protocol/vbytearray.h"

namespace {

const char packageTag[] = "RUXO Packet";

// qUncompress's block, inflated within the cap whatever its header claims.
QByteArray inflateBlock(const QByteArray &data)
{
    if (data.size() < 4)
        return {};
    // The first four bytes are the size header that qCompress writes; only the zlib stream after
    // them is inflated.
    QByteArray out;
    if (!ZlibCodec::inflate(data.mid(4), out, PackageFile::maxInflatedSize))
        return {};
    return out;
}

} // namespace

RuxoPackage PackageFile::read(const QByteArray &data)
{
    RuxoPackage pkg;
    const QByteArray raw = inflateBlock(data);
    const qsizetype tagEnd = raw.indexOf('\0');
    if (tagEnd < 0 || raw.left(tagEnd) != packageTag) {
        qCWarning(lcPackages) << "Invalid RUXO Package";
        return pkg;
    }
    // Holds the input as it was given, still compressed, and is set only once the tag has matched.
    pkg.compressedData = data;

    qsizetype pos = tagEnd + 1;
    while (pos < raw.size()) {
        const qsizetype keyEnd = raw.indexOf('\0', pos);
        // A length of -1 takes the rest of the data, so a key without its 0 byte is not empty here
        // and ends the walk at the size test below.
        const QByteArray key = raw.mid(pos, keyEnd < 0 ? -1 : keyEnd - pos);
        if (key.isEmpty()) {
            qCWarning(lcPackages) << "Empty name";
            break;
        }
        if (keyEnd < 0 || keyEnd + 1 + 4 > raw.size())
            break; // no room for the length
        VByteArray lengthField(raw.mid(keyEnd + 1, 4));
        const qint64 length = lengthField.vbPopFrontUint32();
        pos = keyEnd + 1 + 4;

        if (key == "qmlIsFullscreen") {
            // The length field is not used: one byte follows, always.
            if (pos < raw.size())
                pkg.qmlIsFullscreen = raw.at(pos) != 0;
            pos += 1;
            continue;
        }
        // The length is clipped to what remains: 100 claimed with 40 bytes left gives 40, which
        // puts `pos` at the end and finishes the loop. Holding the unsigned field in 64 bits keeps
        // a large length from turning negative.
        const QByteArray value = raw.mid(pos, qsizetype(qMin<qint64>(length, raw.size() - pos)));
        pos += value.size();

        bool known = true;
        if (key == "name")
            pkg.name = QString::fromUtf8(value);
        else if (key == "description")
            pkg.description = QString::fromUtf8(value);
        else if (key == "description_md")
            pkg.description_md = QString::fromUtf8(value);
        else if (key == "lispData")
            pkg.lispData = value;
        else if (key == "qmlFile")
            pkg.qmlFile = QString::fromUtf8(value);
        else if (key == "pkgDescQml")
            pkg.pkgDescQml = QString::fromUtf8(value);
        else if (key == "icon")
            pkg.icon = value;
        else if (key == "iconLight")
            pkg.iconLight = value;
        else
            known = false;

        // A profile is stored but does not set `loadOk`, and neither do the fullscreen flag or
        // unknown keys; one of the fields in the chain above is needed.
        if (key == "profile")
            pkg.profile = QString::fromUtf8(value);
        else if (known)
            pkg.loadOk = true;
    }
    return pkg;
}
