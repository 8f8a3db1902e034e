/*
 * Decodes the replies on firmware identity, file listings, log headers and crash data by popping
 * fields off the front of the payload in wire order. The decoders share no state and use up the
 * buffer they are given. Where a reply can end early, size checks leave the rest of the record at
 * its defaults or end the list.
 */
#include "transferreplies.h"

namespace TransferReplies {

FW_RX_PARAMS fwVersion(VByteArray &vb)
{
    FW_RX_PARAMS p;
    if (vb.size() >= 2) {
        p.major = vb.vbPopFrontInt8();
        p.minor = vb.vbPopFrontInt8();
        p.hw = vb.vbPopFrontString();
        // The identifier is 12 raw bytes without a length, so it is cut out whole or left empty.
        if (vb.size() >= 12) {
            p.uuid = vb.left(12);
            vb.remove(0, 12);
        }
    }

    // Each later field was added by a later firmware: read while bytes remain.
    if (vb.isEmpty())
        return p;
    p.isPaired = vb.vbPopFrontInt8() != 0;
    if (vb.isEmpty())
        return p;
    p.isTestFw = vb.vbPopFrontInt8();
    if (vb.isEmpty())
        return p;
    p.hwType = HW_TYPE(vb.vbPopFrontInt8());
    if (vb.isEmpty())
        return p;
    p.customConfigNum = vb.vbPopFrontInt8();
    if (vb.isEmpty())
        return p;
    p.extraFlag = vb.vbPopFrontInt8() != 0;

    if (vb.size() >= 2) {
        const int hw = vb.vbPopFrontInt8();
        const int app = vb.vbPopFrontInt8();
        // 0 means no page, 1 a page and 2 a page shown fullscreen, so a 2 sets both flags.
        p.hasQmlHw = hw > 0;
        p.qmlHwFullscreen = hw == 2;
        p.hasQmlApp = app > 0;
        p.qmlAppFullscreen = app == 2;
        if (!vb.isEmpty()) {
            const int nrf = vb.vbPopFrontUint8();
            // Bits 0 and 1 are separate flags; a value of 3 sets both.
            p.nrfNameSupported = nrf & 1;
            p.nrfPinSupported = nrf & 2;
            if (!vb.isEmpty()) {
                p.fwName = vb.vbPopFrontString();
                if (vb.size() >= 4)
                    p.hwConfCrc = vb.vbPopFrontUint32();
            }
        }
    }
    return p;
}

QList<FILE_LIST_ENTRY> fileList(VByteArray &vb, bool &hasMore)
{
    hasMore = vb.vbPopFrontInt8() != 0;
    QList<FILE_LIST_ENTRY> files;
    // The entries have no count and run to the end of the payload.
    while (!vb.isEmpty()) {
        FILE_LIST_ENTRY f;
        f.isDir = vb.vbPopFrontInt8() != 0;
        f.size = int(vb.vbPopFrontUint32());
        f.name = vb.vbPopFrontString();
        files.append(f);
    }
    return files;
}

LOG_HEADER logHeader(VByteArray &vb)
{
    LOG_HEADER h;
    h.key = vb.vbPopFrontString();
    h.name = vb.vbPopFrontString();
    h.unit = vb.vbPopFrontString();
    h.precision = vb.vbPopFrontInt8();
    h.isRelativeToFirst = vb.vbPopFrontInt8() != 0;
    h.isTimeStamp = vb.vbPopFrontInt8() != 0;
    return h;
}

QString popHex(VByteArray &vb, int count)
{
    // The count is clipped to the bytes left: asking for 12 with 5 left gives ten hex digits and
    // empties the buffer.
    const int n = qMin<qsizetype>(count, vb.size());
    const QString hex = QString::fromLatin1(vb.left(n).toHex());
    vb.remove(0, n);
    return hex;
}

CRASH_REPORT crashReport(VByteArray &vb)
{
    CRASH_REPORT r;
    r.valid = vb.vbPopFrontUint32() != 0;
    r.word0 = vb.vbPopFrontUint32();
    r.word1 = vb.vbPopFrontUint32();
    r.word2 = vb.vbPopFrontUint32();
    r.code = vb.vbPopFrontUint8();
    r.word3 = vb.vbPopFrontUint32();
    r.word4 = vb.vbPopFrontUint32();
    r.word5 = vb.vbPopFrontUint32();
    r.text = vb.vbPopFrontString();
    if (!vb.isEmpty()) {
        // The length byte is popped while the argument is evaluated, so popHex() starts at the
        // data behind it.
        r.dataHex = popHex(vb, vb.vbPopFrontUint8());
        // The words are read all or none, and hasWords tells a reader whether they were received
        // or are defaults.
        if (vb.size() >= qsizetype(r.words.size() * 4)) {
            r.hasWords = true;
            for (uint &w : r.words)
                w = vb.vbPopFrontUint32();
        }
    }
    return r;
}

QList<CRASH_COLLECTED_ENTRY> crashCollectedList(VByteArray &vb)
{
    QList<CRASH_COLLECTED_ENTRY> entries;
    if (vb.isEmpty())
        return entries;
    const int n = vb.vbPopFrontUint8();
    // An entry takes 16 bytes: 1 + 1 + 2 + 4 and 8 of data. If 3 are announced but only 40 bytes
    // follow, 2 are returned and the 8 bytes left over are ignored.
    for (int i = 0; i < n && vb.size() >= 16; i++) {
        CRASH_COLLECTED_ENTRY e;
        e.index = vb.vbPopFrontUint8();
        e.flag = vb.vbPopFrontUint8() != 0;
        e.value = vb.vbPopFrontUint16();
        e.word = vb.vbPopFrontUint32();
        e.dataHex = popHex(vb, 8);
        entries.append(e);
    }
    return entries;
}

CrashDumpList crashDumpList(VByteArray &vb)
{
    CrashDumpList list;
    // The cast keeps the result signed, so 0xFFFF is -1.
    list.res = short(vb.vbPopFrontInt16());
    list.slotCount = vb.vbPopFrontUint8();
    const int n = vb.vbPopFrontUint8();
    for (int i = 0; i < n && vb.size() >= 4; i++) {
        list.sizes.append(int(vb.vbPopFrontUint32()));
        // A missing string is still appended as an empty one, so that sizes and shas keep the same
        // length and one index serves both.
        list.shas.append(vb.isEmpty() ? QString() : vb.vbPopFrontString());
    }
    return list;
}

} // namespace TransferReplies
