#include "hexfile.h"

#include "firmware/firmwarelog.h"

#include <QFile>

namespace {

// Adds a finished run, refusing one that starts where another started or
// overlaps a neighbour.
bool storeRun(QMap<quint32, QByteArray> &data, quint32 start, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    if (data.contains(start)) {
        qCDebug(lcFirmware) << "A second run starts at" << Qt::hex << start;
        return false;
    }
    const quint64 end = quint64(start) + quint64(bytes.size());
    auto next = data.lowerBound(start);
    if (next != data.end() && quint64(next.key()) < end) {
        qCDebug(lcFirmware) << "Runs overlap at" << Qt::hex << next.key();
        return false;
    }
    if (next != data.begin()) {
        auto previous = std::prev(next);
        if (quint64(previous.key()) + quint64(previous.value().size()) > quint64(start)) {
            qCDebug(lcFirmware) << "Runs overlap at" << Qt::hex << start;
            return false;
        }
    }
    data.insert(start, bytes);
    return true;
}

} // namespace

bool HexFile::parseFile(const QString &fileName, QMap<quint32, QByteArray> &data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcFirmware) << "Failed to open" << fileName;
        return false;
    }
    return parse(file, data);
}

bool HexFile::parse(QIODevice &device, QMap<quint32, QByteArray> &data)
{
    quint32 base = 0;
    quint32 runStart = 0;
    QByteArray run;
    bool ended = false;

    while (!device.atEnd()) {
        const QByteArray line = device.readLine();
        if (line.isEmpty())
            continue;
        if (ended) {
            qCDebug(lcFirmware) << "End-of-file record found in the middle of the file";
            return false;
        }
        if (!line.startsWith(':')) {
            qCDebug(lcFirmware) << "Invalid line start:" << line;
            return false;
        }
        const QByteArray bytes = QByteArray::fromHex(line);
        if (bytes.size() <= 4) {
            qCDebug(lcFirmware) << "Line too short:" << line;
            return false;
        }
        const int count = quint8(bytes.at(0));
        if (bytes.size() < count + 5) {
            qCDebug(lcFirmware) << "Missing data in line:" << line;
            return false;
        }
        quint8 sum = 0;
        for (qsizetype i = 0; i < bytes.size() - 1; ++i)
            sum += quint8(bytes.at(i));
        sum += quint8(bytes.at(count + 4));
        if (sum != 0) {
            qCDebug(lcFirmware) << "Invalid checksum in line:" << line;
            return false;
        }

        const quint32 offset = (quint32(quint8(bytes.at(1))) << 8) | quint8(bytes.at(2));
        const int type = quint8(bytes.at(3));
        const QByteArray payload = bytes.mid(4, count);
        switch (type) {
        case 0x00: {
            const quint32 address = base + offset;
            if (quint64(address) == quint64(runStart) + quint64(run.size())) {
                run.append(payload);
            } else {
                if (!storeRun(data, runStart, run))
                    return false;
                runStart = address;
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
                return false;
            }
            base = ((quint32(quint8(payload.at(0))) << 8) | quint8(payload.at(1))) << (type == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05:
            break;
        default:
            qCDebug(lcFirmware) << "Unknown record type:" << line;
            return false;
        }
    }
    if (!ended) {
        qCDebug(lcFirmware) << "File truncated";
        return false;
    }
    return storeRun(data, runStart, run);
}

bool HexFile::join(const QMap<quint32, QByteArray> &runs, QByteArray *image)
{
    image->clear();
    if (runs.isEmpty())
        return true;
    const quint64 first = runs.firstKey();
    const quint64 end = quint64(runs.lastKey()) + quint64(runs.last().size());
    if (qint64(end - first) > maxSpan) {
        qCDebug(lcFirmware) << "The runs span" << (end - first) << "bytes; refused";
        return false;
    }
    image->reserve(qsizetype(end - first));
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        const qsizetype at = qsizetype(quint64(it.key()) - first);
        if (image->size() < at)
            image->append(at - image->size(), char(0xFF));
        image->append(it.value());
    }
    return true;
}
