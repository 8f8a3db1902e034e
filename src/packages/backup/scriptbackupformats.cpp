// The formats of the backup around a firmware update: the bundle of
// packages, the package area image with its "PKG1" records, and the LispBM
// REPL texts that read and store the EEPROM slots.
#include "packages/backup/scriptbackup.h"

#include "protocol/packet.h"
#include "protocol/vbytearray.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// The explicit length keeps the closing NUL in the constant; without it the text would end at the
// NUL and have 7 bytes.
const QByteArray bundleMagic("ZTPKGS1\0", 8);
constexpr quint32 recordMagic = 0x504B4731; // "PKG1"
constexpr int recordNameBytes = 28;
constexpr int recordVersionBytes = 12;

QString tr(const char *text)
{
    return QCoreApplication::translate("ScriptBackup", text);
}

// Takes a big-endian u32 length and that many bytes off the front of `source`. On false the length
// may already be gone, so the caller has to give up on the whole source.
bool popBytes(VByteArray &source, QByteArray *out)
{
    if (source.size() < 4)
        return false;
    const quint32 length = source.vbPopFrontUint32();
    // Compared unsigned and before any narrowing, so a huge length from a damaged bundle is
    // refused here.
    if (length > quint32(source.size()))
        return false;
    *out = source.left(qsizetype(length));
    source.remove(0, qsizetype(length));
    return true;
}

void appendBytes(VByteArray &out, const QByteArray &bytes)
{
    out.vbAppendUint32(quint32(bytes.size()));
    out.append(bytes);
}

// The UTF-8 form cut to whole characters of at most `maxBytes`, then NUL
// bytes up to `field`: a cut character would reach the board as garbage.
QByteArray fixedText(const QString &text, int maxBytes, int field)
{
    QString cut = text;
    QByteArray utf8 = cut.toUtf8();
    while (utf8.size() > maxBytes) {
        // A character outside the basic plane is two UTF-16 units and has to go as a pair, or half
        // of it would be converted. With a limit of 27, 26 ASCII letters and a two-byte letter
        // make 28 bytes, so one chop leaves 26 and two NULs fill the field of 28.
        cut.chop(cut.size() >= 2 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
        utf8 = cut.toUtf8();
    }
    return utf8 + QByteArray(field - utf8.size(), '\0');
}

// Byte layout: magic 0, an all-ones word 4, data length 8, settings base 12 and count 14, two zero
// fields 16 and 18, name 20, version 48, zero 60, checksum 62. Moving a field also means adapting
// headerCrc() and the two fixed indexes below.
QByteArray record(const ScriptBackup::Package &package, int kind, qsizetype dataLength)
{
    VByteArray out;
    out.vbAppendUint32(recordMagic);
    // headerCrc() leaves these four bytes out, so a change to them does not affect the checksum.
    out.vbAppendUint32(0xFFFFFFFFu);
    out.vbAppendUint32(quint32(dataLength));
    // Settings belong to the code record; a QML record carries zeros here.
    out.vbAppendUint16(kind == 1 ? quint16(package.settingsBase) : 0);
    out.vbAppendUint16(kind == 1 ? quint16(package.settingsCount) : 0);
    out.vbAppendUint16(0);
    out.vbAppendUint16(0);
    out.append(fixedText(package.name, recordNameBytes - 1, recordNameBytes));
    out.append(fixedText(package.version, recordVersionBytes - 1, recordVersionBytes));
    out.vbAppendUint16(0);
    out.vbAppendUint16(0); // the checksum, over the 62 bytes before it
    const quint16 crc = ScriptBackup::headerCrc(out);
    out[62] = char(crc >> 8);
    out[63] = char(crc & 0xFF);
    return QByteArray(out);
}

// Adds at most 15 bytes: 100 becomes 112. As a record is 64 bytes, the data behind it starts on a
// multiple of 16 as well.
void padTo16(QByteArray *image)
{
    while (image->size() % ScriptBackup::imageAlignment != 0)
        image->append(char(0xFF));
}

} // namespace

// The order and widths written here are what unpackBundle() reads back, so the two have to change
// together.
QByteArray ScriptBackup::packBundle(const QList<Package> &packages)
{
    VByteArray out;
    out.append(bundleMagic);
    out.vbAppendUint8(quint8(packages.size() & 0xFF));
    for (const Package &package : packages) {
        appendBytes(out, package.name.toUtf8());
        appendBytes(out, package.version.toUtf8());
        out.vbAppendUint16(quint16(package.settingsBase));
        out.vbAppendUint16(quint16(package.settingsCount));
        appendBytes(out, package.code);
        appendBytes(out, package.qml);
    }
    return out;
}

bool ScriptBackup::isBundle(const QByteArray &saved)
{
    return saved.startsWith(bundleMagic);
}

// `*out` may hold the packages read before the fault when this returns false, so callers have to
// go by the result and not by the list.
bool ScriptBackup::unpackBundle(const QByteArray &bundle, QList<Package> *out)
{
    out->clear();
    // A bundle that ends right after the magic has no count byte to pop.
    if (!isBundle(bundle) || bundle.size() == bundleMagic.size())
        return false;
    VByteArray in(bundle.mid(bundleMagic.size()));
    const int count = in.vbPopFrontUint8();
    for (int i = 0; i < count; ++i) {
        QByteArray name;
        QByteArray version;
        // The four bytes asked for are the two u16 settings fields popped next.
        if (!popBytes(in, &name) || !popBytes(in, &version) || in.size() < 4)
            return false;
        Package package;
        package.settingsBase = in.vbPopFrontUint16();
        package.settingsCount = in.vbPopFrontUint16();
        if (!popBytes(in, &package.code) || !popBytes(in, &package.qml))
            return false;
        package.name = QString::fromUtf8(name);
        package.version = QString::fromUtf8(version);
        out->append(package);
    }
    // Bytes left over mean the count and the contents disagree, which fails the bundle.
    return in.isEmpty();
}

QString ScriptBackup::bundleNames(const QList<Package> &packages)
{
    QStringList names;
    for (const Package &package : packages)
        names.append(package.name.isEmpty() ? tr("script") : package.name);
    return names.join(QStringLiteral(", "));
}

quint16 ScriptBackup::headerCrc(const QByteArray &record)
{
    QByteArray covered = record.size() < 5 ? record : record.left(4);
    // Bytes 8 to 61 are 54 bytes; with the first four, a full record gives 58 covered bytes,
    // without the word at 4 and the checksum itself.
    covered.append(record.mid(8, 54));
    return Packet::crc16(reinterpret_cast<const unsigned char *>(covered.constData()),
                         static_cast<unsigned int>(covered.size()));
}

QByteArray ScriptBackup::areaImage(const QList<Package> &packages, int kind, int capacity,
                                   bool firstWithoutRecord, QString *error)
{
    // Packages without data of this kind drop out, and an unnamed one moves to the front, the one
    // place where data can stand without a record. If nothing is left, the image is empty and
    // `*error` stays untouched.
    QList<Package> selection;
    for (const Package &package : packages) {
        if ((kind == 1 ? package.code : package.qml).isEmpty())
            continue;
        if (package.name.isEmpty())
            selection.prepend(package);
        else
            selection.append(package);
    }
    QByteArray image;
    for (qsizetype i = 0; i < selection.size(); ++i) {
        const Package &package = selection.at(i);
        const QByteArray &data = kind == 1 ? package.code : package.qml;
        // An unnamed script of 100 bytes fills 0 to 111 with its padding; the next package has its
        // record at 112 and its data at 176. A second unnamed package ends up at index 1 and is
        // refused, since a record could not name it.
        if (i == 0 && (firstWithoutRecord || package.name.isEmpty())) {
            image.append(data);
        } else if (package.name.isEmpty()) {
            *error = tr("two unnamed scripts");
            return {};
        } else {
            image.append(record(package, kind, data.size()));
            image.append(data);
        }
        padTo16(&image);
    }
    // Records and padding count towards the capacity, so data that fits by itself may still be
    // refused.
    if (image.size() > capacity) {
        *error = tr("%1 bytes, and the area holds %2").arg(image.size()).arg(capacity);
        return {};
    }
    return image;
}

QString ScriptBackup::readCommand(int first, int count)
{
    // The end of the range is exclusive: first 16 and count 16 give "(range 16 32)", slots 16 to
    // 31.
    return QStringLiteral("(map eeprom-read-i (range %1 %2))").arg(first).arg(first + count);
}

bool ScriptBackup::parseRead(const QString &output, int first, int count, QMap<int, qint32> *map)
{
    // Searching from the end passes over lists printed earlier. For first 16 and count 3, "(5 nil
    // -3i32)" gives slot 16 the value 5 and slot 18 the value -3.
    const qsizetype open = output.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return false;
    const qsizetype close = output.indexOf(QLatin1Char(')'), open);
    if (close < 0)
        return false;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList parts = output.mid(open + 1, close - open - 1).split(space, Qt::SkipEmptyParts);
    // A value is tied to its slot by position alone, so one missing or extra part would shift the
    // others.
    if (parts.size() != count)
        return false;
    static const QRegularExpression number(QStringLiteral("^(-?\\d+)(i32)?$"));
    for (int k = 0; k < count; ++k) {
        const QString &part = parts.at(k);
        if (part == QLatin1String("nil"))
            continue;
        const QRegularExpressionMatch match = number.match(part);
        if (!match.hasMatch())
            return false;
        bool ok = false;
        const qint64 value = match.captured(1).toLongLong(&ok);
        // A value the slot cannot hold is a reply misread, not a slot.
        if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            return false;
        // Slots ahead of a bad part are already in the map when a later part makes this return
        // false.
        map->insert(first + k, qint32(value));
    }
    return true;
}

QStringList ScriptBackup::writeCommands(const QMap<int, qint32> &values, int longest)
{
    QStringList commands;
    QString group;
    const auto close = [&] {
        commands.append(QStringLiteral("(progn") + group + QStringLiteral(" t)"));
        group.clear();
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString item = QStringLiteral(" (eeprom-store-i %1 %2i32)").arg(it.key()).arg(it.value());
        // "(progn" is 6 characters and " t)" is 3. An item like " (eeprom-store-i 5 100i32)" has
        // 26, so 14 of them make 373 and a fifteenth would pass a limit of 380. The check for an
        // empty group lets one overlong item through alone instead of closing an empty command.
        if (!group.isEmpty() && 6 + group.size() + item.size() + 3 > longest)
            close();
        group += item;
    }
    if (!group.isEmpty())
        close();
    return commands;
}

// Slots found only in `current` are ignored, so a restore does not clear them: saved {1: 5, 2: 7}
// against current {1: 5, 3: 9} gives {2: 7}.
QMap<int, qint32> ScriptBackup::changed(const QMap<int, qint32> &saved, const QMap<int, qint32> &current)
{
    QMap<int, qint32> result;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        const auto now = current.constFind(it.key());
        if (now == current.cend() || *now != it.value())
            result.insert(it.key(), it.value());
    }
    return result;
}
