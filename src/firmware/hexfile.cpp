/*
 * Turns Intel HEX text into an image in two steps. parse() checks each record, turns its offset
 * into a full address and grows the current run while addresses follow on; at a jump, and once
 * more at the end, storeRun() adds the finished run to the map unless it clashes with one already
 * there. join() then lays the sorted runs out in one array. A failure stops the parsing at once,
 * and the map may by then hold earlier runs.
 */
#include "hexfile.h"

#include "firmware/firmwarelog.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// A free function because HexFile is no QObject; the fixed context keeps these texts together for
// translators.
QString tr(const char *text)
{
    return QCoreApplication::translate("HexFile", text);
}

// Pads to eight digits, so 0x1E000 reads "0x0001E000".
QString hexAddress(quint64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// Why a line cannot be read, as the user reads it.
QString badLine(const QString &what)
{
    return tr("The file is not a valid Intel HEX file: %1").arg(what);
}

// Adds a finished run, refusing one that starts where another started or
// overlaps a neighbour: which of the two is meant cannot be told. `line` is
// the line the run starts on.
bool storeRun(QMap<quint32, QByteArray> &data, quint32 start, const QByteArray &bytes, int line, QString *why)
{
    // Happens when the first data record does not lie at address 0: the initial empty run is then
    // handed in.
    if (bytes.isEmpty())
        return true;
    // In 64 bits, since a run that reaches the top of the 32-bit address space would wrap to a
    // small end.
    const quint64 end = quint64(start) + quint64(bytes.size());
    // The stored runs are disjoint, so only the two neighbours need a look. With 16 bytes stored
    // at 0x100, a run at 0x108 clashes because the earlier one ends at 0x110, while a run at 0x110
    // merely touches it and is accepted.
    const auto next = data.lowerBound(start);
    auto clash = data.end();
    if (next != data.end() && quint64(next.key()) < end)
        clash = next;
    if (next != data.begin()) {
        const auto previous = std::prev(next);
        if (quint64(previous.key()) + quint64(previous.value().size()) > quint64(start))
            clash = previous;
    }
    if (clash == data.end()) {
        data.insert(start, bytes);
        return true;
    }
    qCDebug(lcFirmware) << "Runs overlap at" << Qt::hex << std::max(start, clash.key());
    // A run is the data of consecutive lines, found to clash once it ends.
    *why = tr("The file gives the same place twice: the data from line %1 on lies at %2 to %3, where earlier "
              "lines already put data (%4 to %5). It cannot be made into one image.")
               .arg(line)
               .arg(hexAddress(start), hexAddress(end - 1), hexAddress(clash.key()),
                    hexAddress(quint64(clash.key()) + quint64(clash.value().size()) - 1));
    return false;
}

} // namespace

bool HexFile::parseFile(const QString &fileName, QMap<quint32, QByteArray> &data, QString *why)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcFirmware) << "Failed to open" << fileName;
        if (why)
            *why = tr("The file could not be opened.");
        return false;
    }
    return parse(file, data, why);
}

bool HexFile::parse(QIODevice &device, QMap<quint32, QByteArray> &data, QString *why)
{
    QString reason;
    const auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    // Set by record types 2 and 4 and kept for the data records that follow, until the next such
    // record.
    quint32 base = 0;
    quint32 runStart = 0;
    int runLine = 0;
    QByteArray run;
    bool ended = false;
    int lineNumber = 0;

    while (!device.atEnd()) {
        const QByteArray line = device.readLine();
        ++lineNumber;
        if (line.isEmpty())
            continue;
        if (ended) {
            qCDebug(lcFirmware) << "End-of-file record found in the middle of the file";
            return fail(badLine(tr("line %1 comes after the end-of-file record.").arg(lineNumber)));
        }
        if (!line.startsWith(':')) {
            qCDebug(lcFirmware) << "Invalid line start:" << line;
            return fail(badLine(tr("line %1 does not start with \":\".").arg(lineNumber)));
        }
        // fromHex() skips characters that are not hex digits, so the colon and the line end need
        // no trimming.
        const QByteArray bytes = QByteArray::fromHex(line);
        // A record without data still has five bytes: count, two for the offset, type and
        // checksum.
        if (bytes.size() <= 4) {
            qCDebug(lcFirmware) << "Line too short:" << line;
            return fail(badLine(tr("line %1 is too short for a record.").arg(lineNumber)));
        }
        const int count = quint8(bytes.at(0));
        if (bytes.size() < count + 5) {
            qCDebug(lcFirmware) << "Missing data in line:" << line;
            return fail(badLine(tr("line %1 holds fewer bytes than it announces.").arg(lineNumber)));
        }
        // Eight bits wide on purpose: a record's bytes and its checksum must add up to 0 modulo
        // 256. For ":0100100001EE" the bytes 01, 00, 10, 00 and 01 make 0x12, and 0xEE brings that
        // to 0x100, which leaves 0.
        quint8 sum = 0;
        for (qsizetype i = 0; i < bytes.size() - 1; ++i)
            sum += quint8(bytes.at(i));
        sum += quint8(bytes.at(count + 4));
        if (sum != 0) {
            qCDebug(lcFirmware) << "Invalid checksum in line:" << line;
            return fail(badLine(tr("line %1 fails its checksum.").arg(lineNumber)));
        }

        const quint32 offset = (quint32(quint8(bytes.at(1))) << 8) | quint8(bytes.at(2));
        const int type = quint8(bytes.at(3));
        const QByteArray payload = bytes.mid(4, count);
        switch (type) {
        case 0x00: {
            const quint32 address = base + offset;
            // Two 16-byte records at 0x0000 and 0x0010 become one run of 32 bytes; a third at
            // 0x0040 stores that run and starts another. The run begins empty at address 0, so a
            // first record there counts as a continuation and must set runLine itself.
            if (quint64(address) == quint64(runStart) + quint64(run.size())) {
                if (run.isEmpty())
                    runLine = lineNumber;
                run.append(payload);
            } else {
                if (!storeRun(data, runStart, run, runLine, &reason))
                    return fail(reason);
                runStart = address;
                runLine = lineNumber;
                run = payload;
            }
            break;
        }
        case 0x01:
            ended = true;
            break;
        case 0x02:
        case 0x04:
            if (count != 2) {
                qCDebug(lcFirmware).noquote()
                    << (type == 0x02 ? "Invalid data length for extended segment address:"
                                     : "Invalid data length for extended linear address:")
                    << count;
                return fail(badLine(
                    tr("line %1 sets an address with %2 bytes instead of 2.").arg(lineNumber).arg(count)));
            }
            // Type 2 gives a segment, type 4 the upper half of the address: bytes 10 00 mean
            // 0x10000 as type 2 and 0x10000000 as type 4.
            base = ((quint32(quint8(payload.at(0))) << 8) | quint8(payload.at(1))) << (type == 0x02 ? 4 : 16);
            break;
        // Start address records hold no image data, so they are accepted and ignored.
        case 0x03:
        case 0x05:
            break;
        default:
            qCDebug(lcFirmware) << "Unknown record type:" << line;
            return fail(badLine(tr("line %1 has the unknown record type %2.").arg(lineNumber).arg(type)));
        }
    }
    // A file cut off between two lines passes each line's checksum; only the missing end record
    // gives it away.
    if (!ended) {
        qCDebug(lcFirmware) << "File truncated";
        return fail(badLine(tr("it ends without its end-of-file record; it may have been cut short.")));
    }
    // The last run has no jump after it to store it.
    if (!storeRun(data, runStart, run, runLine, &reason))
        return fail(reason);
    return true;
}

bool HexFile::join(const QMap<quint32, QByteArray> &runs, QByteArray *image)
{
    image->clear();
    // No runs make an empty image, not a failure; firstKey() needs at least one.
    if (runs.isEmpty())
        return true;
    const quint64 first = runs.firstKey();
    // As the runs are sorted and do not overlap, the last one also ends highest.
    const quint64 end = quint64(runs.lastKey()) + quint64(runs.last().size());
    if (qint64(end - first) > maxSpan) {
        qCDebug(lcFirmware) << "The runs span" << (end - first) << "bytes; refused";
        return false;
    }
    image->reserve(qsizetype(end - first));
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        const qsizetype at = qsizetype(quint64(it.key()) - first);
        // With 4 bytes at 0x100 and the next run at 0x108, "at" is 8 and the image holds 4, so
        // four bytes of 0xFF go in before the run.
        if (image->size() < at)
            image->append(at - image->size(), char(0xFF));
        image->append(it.value());
    }
    return true;
}
