/*
 * Builds and parses the byte body that carries a LispBM script and its imports. pack first works
 * out where each blob will land, since the table in front of the blobs has to state those
 * positions, and then writes table and blobs. unpack walks the same table through readEntry and
 * copies each blob out. Both sides count offsets from the byte after the two-byte kind field, so a
 * change to one must be matched in the other.
 */
#include "lispbody.h"

#include "protocol/vbytearray.h"

namespace {

// Entries are read with their fields checked against what remains, so a
// cut table stops at the last whole entry.
bool readEntry(const QByteArray &rest, qsizetype &pos, QByteArray &name, quint32 &offset, quint32 &length)
{
    const qsizetype zero = rest.indexOf('\0', pos);
    // Eight bytes must follow the name's 0 byte, four for the offset and four for the length. On
    // failure `pos` and the outputs are left as they were.
    if (zero < 0 || zero + 1 + 8 > rest.size())
        return false;
    name = rest.mid(pos, zero - pos);
    VByteArray fields(rest.mid(zero + 1, 8));
    offset = fields.vbPopFrontUint32();
    length = fields.vbPopFrontUint32();
    pos = zero + 1 + 8;
    return true;
}

} // namespace

QByteArray LispBody::pack(const QByteArray &code, const QList<LispImport> &imports)
{
    VByteArray body;
    body.vbAppendUint16(0);
    body.append(code);
    if (!body.endsWith('\0'))
        body.append('\0');

    QList<QByteArray> names;
    // The 2 is the count field; each entry then takes its name, one 0 byte and eight bytes of
    // numbers.
    qsizetype tableEnd = body.size() + 2;
    for (const LispImport &import : imports) {
        names.append(import.name.toUtf8());
        tableEnd += names.last().size() + 1 + 8;
    }

    // Blob positions first: the table that precedes them holds them.
    QList<qsizetype> offsets;
    qsizetype pos = tableEnd;
    for (const LispImport &import : imports) {
        // If the table ends at 25, 25 - 2 = 23 is not a multiple of 4, so the blob starts at 26
        // with offset 24. Five bytes of data and the added 0 bring `pos` to 32, and the next blob
        // moves on to 34, offset 32.
        while ((pos - 2) % 4 != 0)
            ++pos;
        offsets.append(pos - 2);
        pos += import.data.size() + 1;
    }

    body.vbAppendInt16(short(imports.size()));
    for (int i = 0; i < imports.size(); ++i) {
        body.append(names.at(i));
        body.append('\0');
        body.vbAppendInt32(int(offsets.at(i)));
        body.vbAppendInt32(int(imports.at(i).data.size() + 1));
    }
    for (int i = 0; i < imports.size(); ++i) {
        // Pads up to the offset already written in the table, so the blobs land where the first
        // pass placed them.
        while (body.size() - 2 < offsets.at(i))
            body.append('\0');
        body.append(imports.at(i).data);
        body.append('\0');
    }
    return body;
}

LispBody::Split LispBody::unpack(const QByteArray &fullBody)
{
    QByteArray body = fullBody;
    if (body.size() > 2 && body.at(0) == 0 && body.at(1) == 0)
        body.remove(0, 2);

    Split split;
    const qsizetype zero = body.indexOf('\0');
    if (zero < 0) {
        split.code = QString::fromUtf8(body);
        return split;
    }
    split.code = QString::fromUtf8(body.left(zero));
    if (zero == 0)
        return split;

    const QByteArray rest = body.mid(zero + 1);
    if (rest.size() < 4)
        return split;
    VByteArray countField(rest.left(2));
    const int count = short(countField.vbPopFrontInt16());
    if (count < 1 || count > maxImports)
        return split;
    qsizetype pos = 2;
    for (int i = 0; i < count; ++i) {
        QByteArray name;
        quint32 offset = 0;
        quint32 length = 0;
        if (!readEntry(rest, pos, name, offset, length))
            break;
        QByteArray data;
        // The length counts the 0 byte packing added; a length of 0 or less
        // (as the signed field it is written as) holds nothing.
        const qint32 signedLength = qint32(length);
        // A stored length of 6 gives 5 bytes of data, and mid() clips a blob that runs past the
        // end. An offset beyond the body leaves the data empty, yet the import is still listed
        // under its name.
        if (signedLength > 0 && qint64(offset) < body.size())
            data = body.mid(qsizetype(offset), qsizetype(signedLength - 1));
        split.imports.append({QString::fromUtf8(name), data});
    }
    return split;
}
