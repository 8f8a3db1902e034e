/*
 * Decides, before anything is written, whether a package can go onto a board beside those already
 * there. check() compares the room needed for code and page with what the store reports as free,
 * counts the places left, and looks for top-level names that both the new package and an installed
 * one define. The names come from a light scan of the LispBM text and its imports, not from a full
 * parser. Names read back from the board stay in a process-wide cache, so a later check of an
 * unchanged package can skip the read.
 */
#include "installplanner.h"

#include "packages/store/packagestore.h"
#include "packages/store/qmluitransfer.h"

#include <QHash>
#include <QRegularExpression>
#include <QtEndian>

namespace {

// Names already read back from installed packages, by "name/codeCrc/codeLen".
QHash<QString, QStringList> &globalsCache()
{
    static QHash<QString, QStringList> cache;
    return cache;
}

// ASCII white space plus 0x85 and 0xA0. The parameter must be unsigned: as signed chars those two
// would be negative and match nothing.
bool isBlank(uchar c)
{
    return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0xA0;
}

bool endsWord(uchar c)
{
    return isBlank(c) || c == '(' || c == ')';
}

// The top-level definitions of LispBM text, up to a 0 byte.
void scanDefinitions(const QByteArray &code, QStringList &names)
{
    static const QList<QByteArray> defining = {"def", "defun", "define", "defunret", "defmacro"};
    const qsizetype n = code.size();
    // Only a parenthesis opened at depth 0 is examined for a definition: (defun f () (def g 1))
    // gives f but not g, which is set inside the function.
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const uchar c = uchar(code.at(i));
        if (c == 0)
            break;
        if (c == '"') {
            ++i;
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. Skipping strings whole keeps the parentheses in them out of the depth.
            while (i < n && code.at(i) != '"')
                i += code.at(i) == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (c == ';') {
            // A comment is skipped up to its newline; one without a newline runs to the end, so
            // nothing can follow it.
            const qsizetype eol = code.indexOf('\n', i);
            if (eol < 0)
                break;
            i = eol + 1;
            continue;
        }
        if (c == ')') {
            // A surplus closing parenthesis is ignored. A negative depth would break the test for
            // top level and hide the definitions after it.
            if (depth > 0)
                --depth;
            ++i;
            continue;
        }
        if (c == '(') {
            if (depth > 0) {
                ++depth;
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n &&
                   (code.at(j) == '\t' || code.at(j) == '\n' || code.at(j) == '\r' || code.at(j) == ' '))
                ++j;
            const qsizetype headStart = j;
            while (j < n && !endsWord(uchar(code.at(j))))
                ++j;
            if (defining.contains(code.mid(headStart, j - headStart))) {
                while (j < n && isBlank(uchar(code.at(j))))
                    ++j;
                const qsizetype nameStart = j;
                while (j < n && !endsWord(uchar(code.at(j))))
                    ++j;
                const QString name = QString::fromUtf8(code.mid(nameStart, j - nameStart));
                // The name is empty when a parenthesis follows the defining word directly; a name
                // defined twice is listed once.
                if (!name.isEmpty() && !names.contains(name))
                    names.append(name);
            }
            depth = 1;
            // The scan goes on just after the parenthesis and not at j, so that the main loop
            // itself meets each parenthesis and string inside the form and keeps the depth right.
            ++i;
            continue;
        }
        ++i;
    }
}

bool isTextBlob(const QByteArray &blob)
{
    if (blob.size() < 2)
        return true;
    // Checks at most the first 256 bytes and leaves out the last byte of a shorter blob: of 10
    // bytes 9 are checked, so a closing 0 does not make a text look binary.
    const qsizetype checked = qMin<qsizetype>(blob.size(), 257) - 1;
    for (qsizetype k = 0; k < checked; ++k) {
        const uchar c = uchar(blob.at(k));
        if (c < 32 && !(c >= 0x09 && c <= 0x0D))
            return false;
    }
    return true;
}

QString listEntry(const QString &name, const QString &label)
{
    return name + QStringLiteral(" (") + label + QLatin1Char(')');
}

} // namespace

// The limit counts UTF-8 bytes, not characters. The installer uploads under this same name, so
// check() can recognise a package it would replace by comparing names.
QString InstallPlanner::nameFor(const RuxoPackage &pkg)
{
    QString name = pkg.name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("package");
    return QString::fromUtf8(PackageStore::utf8Limited(name, PackageStore::nameBytes));
}

QStringList InstallPlanner::lispGlobals(const QByteArray &body)
{
    QStringList names;
    if (body.size() <= 2)
        return names;
    // The two kind bytes are dropped first. What follows is the source text up to a 0 byte, then
    // the import table, if there is one.
    const QByteArray after = body.mid(2);
    const qsizetype zero = after.indexOf('\0');
    scanDefinitions(zero < 0 ? after : after.left(zero), names);
    if (zero < 0 || after.size() - zero - 1 < 2)
        return names;

    // The import table: count, then tag, offset and length per entry; the
    // offsets count from the start of the code.
    qsizetype pos = zero + 1;
    const auto u32 = [&](qsizetype at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(after.constData() + at));
    };
    // The count is read from the package, so it is capped at 500 to bound the loop; the size tests
    // below stop it sooner when the table ends early.
    int count =
        qMin(500, int(qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(after.constData() + pos))));
    pos += 2;
    while (count-- > 0 && pos < after.size()) {
        const qsizetype tagEnd = after.indexOf('\0', pos);
        // A tag without its terminator moves pos to the end, where the next test finds fewer than
        // the 8 bytes of offset and length and stops.
        pos = tagEnd < 0 ? after.size() : tagEnd + 1;
        if (after.size() - pos < 8)
            break;
        const qint32 offset = qint32(u32(pos));
        const qint32 length = qint32(u32(pos + 4));
        pos += 8;
        // The sum is made in 64 bits, since two large 32-bit values could overflow. A bad entry is
        // skipped alone: pos already stands at the next one.
        if (offset < 0 || length <= 0 || qint64(offset) + length > after.size())
            continue;
        const QByteArray blob = after.mid(offset, length);
        // An import may be binary data, so only text that opens with a parenthesis is scanned for
        // definitions.
        if (isTextBlob(blob) && blob.trimmed().startsWith('('))
            scanDefinitions(blob, names);
    }
    return names;
}

// Estimates the settings slots from the literal numbers in eeprom calls; a slot number computed at
// run time is not seen. Code that does not mention eeprom needs none.
int InstallPlanner::settingsCount(const QByteArray &body, bool bigMinimum)
{
    const QByteArray code = body.mid(2);
    if (!code.contains("eeprom"))
        return 0;
    static const QRegularExpression call(
        QStringLiteral("eeprom[-_](?:store|read|erase)[-_]?[if]?\\s*\\(?\\s*(\\d+)"));
    int highest = -1;
    QRegularExpressionMatchIterator it = call.globalMatch(QString::fromLatin1(code));
    while (it.hasNext()) {
        bool fits = false;
        int slot = it.next().captured(1).toInt(&fits);
        // Digits too large for an int count as slot 0, so they still mark a use without raising
        // the result.
        highest = qMax(highest, fits ? slot : 0);
    }
    // Rounds up to the next multiple of 16 above the highest slot: slot 40 gives 32 + 16 = 48.
    // With no numbered call, -1 becomes -16 + 16 = 0, and the minimum of 32 or 512 applies.
    const int count = (highest & ~15) + 16;
    return qMax(count, bigMinimum ? 512 : 32);
}

quint32 InstallPlanner::codeNeed(const QByteArray &lispData)
{
    // Adds 70 bytes and rounds up to a multiple of 16: 100 bytes of code give 185, masked to 176.
    // No code needs no room at all.
    return lispData.isEmpty() ? 0 : (quint32(lispData.size()) + 85) & ~quint32(15);
}

quint32 InstallPlanner::qmlNeed(const QString &qmlFile)
{
    // Measured on the compressed page, as that is what gets uploaded, with 72 bytes added before
    // rounding up to 16.
    return qmlFile.isEmpty() ? 0 : (quint32(QmlUiTransfer::compress(qmlFile).size()) + 87) & ~quint32(15);
}

void InstallPlanner::clearGlobalsCache()
{
    globalsCache().clear();
}

int InstallPlanner::globalsCacheSize()
{
    return int(globalsCache().size());
}

QVariantMap InstallPlanner::check(PackageStore &store, const RuxoPackage &pkg, bool takeLegacy)
{
    QVariantMap map{{QStringLiteral("ok"), false},          {QStringLiteral("supported"), false},
                    {QStringLiteral("fits"), false},        {QStringLiteral("replaces"), false},
                    {QStringLiteral("legacy"), false},      {QStringLiteral("clashes"), QStringList()},
                    {QStringLiteral("takeLegacyOk"), false}};
    if (!pkg.loadOk) {
        map.insert(QStringLiteral("message"), tr("Package is not valid."));
        return map;
    }
    const QVariantMap info = store.info(PackageStore::infoWaitMs);
    const bool supported = info.value(QStringLiteral("supported")).toBool();
    map.insert(QStringLiteral("supported"), supported);
    const QVariantList installed = info.value(QStringLiteral("packages")).toList();
    // Without a store the new package takes the place of the old, so clashes and free room do not
    // matter here; the replace-all install checks the sizes itself before it erases.
    if (!supported) {
        const bool replaces = !installed.isEmpty();
        map.insert(QStringLiteral("ok"), true);
        map.insert(QStringLiteral("fits"), true);
        map.insert(QStringLiteral("replaces"), replaces);
        map.insert(QStringLiteral("message"),
                   replaces ? tr("This board holds one package; installing replaces the one it has.")
                            : QString());
        return map;
    }

    const QString name = nameFor(pkg);
    const quint32 codeNeeded = codeNeed(pkg.lispData);
    const quint32 qmlNeeded = qmlNeed(pkg.qmlFile);
    quint32 codeFree = info.value(QStringLiteral("codeFree")).toUInt();
    quint32 qmlFree = info.value(QStringLiteral("qmlFree")).toUInt();
    const QStringList ours = lispGlobals(pkg.lispData);

    bool replaces = false;
    bool legacy = false;
    int others = 0;
    QStringList clashes;
    QStringList legacyClashes;
    for (const QVariant &entry : installed) {
        const QVariantMap other = entry.toMap();
        const bool isLegacy = other.value(QStringLiteral("legacy")).toBool();
        legacy = legacy || isLegacy;
        const QString otherName = other.value(QStringLiteral("name")).toString();
        // The package's own earlier copy gives its room back: with 3000 bytes free, the old
        // script's room is added before the comparison. Skipping the rest keeps its old globals
        // from counting as clashes with the new ones.
        if (otherName == name && !isLegacy) {
            codeFree += installedRoom(other.value(QStringLiteral("codeLen")).toUInt());
            if (other.value(QStringLiteral("hasQml")).toBool())
                qmlFree += installedRoom(other.value(QStringLiteral("qmlLen")).toUInt());
            replaces = true;
            continue;
        }
        // A legacy package is left out of the count for now, because whether it keeps its place
        // depends on takeLegacy.
        if (!isLegacy)
            ++others;
        const quint32 codeLen = other.value(QStringLiteral("codeLen")).toUInt();
        // A script for the other engine defines no LispBM globals, and an entry without code has
        // nothing to read.
        if (other.value(QStringLiteral("lua")).toBool() || codeLen == 0)
            continue;
        const int codeCrc = other.value(QStringLiteral("codeCrc")).toInt();
        // Checksum and length are part of the key, so an updated package under the same name does
        // not get the old names.
        const QString key = QStringLiteral("%1/%2/%3").arg(otherName).arg(codeCrc).arg(codeLen);
        QStringList theirs;
        // A checksum of 0 does not identify the code, so such a package is read from the board
        // again at each check.
        if (codeCrc != 0 && globalsCache().contains(key)) {
            theirs = globalsCache().value(key);
        } else {
            theirs = lispGlobals(PackageStore::containerBody(store.read(PackageStore::KindCode, otherName)));
            globalsCache().insert(key, theirs);
        }
        // Clashes with the legacy package are kept apart, since they disappear when it is taken
        // over.
        QStringList &list = isLegacy ? legacyClashes : clashes;
        const QString label = other.value(QStringLiteral("label")).toString();
        for (const QString &global : std::as_const(theirs)) {
            const QString clash = listEntry(global, label);
            if (ours.contains(global) && !list.contains(clash))
                list.append(clash);
        }
    }

    const int max = info.value(QStringLiteral("max")).toInt();
    const bool codeOk = codeNeeded <= codeFree;
    const bool qmlOk = qmlNeeded <= qmlFree;
    const bool roomOk = codeOk && qmlOk;
    // Must come before the block below, as it asks whether the install would work with the legacy
    // package gone. With max 4, three others and a legacy package, 3 < 4 holds here; if the legacy
    // one stays, others becomes 4 and there is no place left.
    const bool takeLegacyOk = roomOk && legacy && (others < max || replaces) && clashes.isEmpty();
    if (!takeLegacy) {
        clashes.append(legacyClashes);
        if (legacy)
            ++others;
    }
    const bool placeOk = others < max || replaces;
    const bool fits = roomOk && placeOk;
    map.insert(QStringLiteral("fits"), fits);
    map.insert(QStringLiteral("replaces"), replaces);
    map.insert(QStringLiteral("legacy"), legacy);
    map.insert(QStringLiteral("clashes"), clashes);
    map.insert(QStringLiteral("takeLegacyOk"), takeLegacyOk);
    map.insert(QStringLiteral("legacyClashesOnly"), takeLegacyOk && !legacyClashes.isEmpty());

    // The low bit of the second body byte tells the script engine, to be compared with the board's
    // lang value. Code under two bytes counts as engine 0.
    const int engine = pkg.lispData.size() < 2 ? 0 : (pkg.lispData.at(1) & 0x01);
    // One message is given, the first that applies: clashes, room for code, room for the page,
    // places, and last the engine.
    if (!clashes.isEmpty()) {
        map.insert(QStringLiteral("message"),
                   tr("%1 defines globals another installed package defines too: %2")
                       .arg(name, clashes.join(QStringLiteral(", "))));
    } else if (!fits && !codeOk) {
        map.insert(
            QStringLiteral("message"),
            tr("The board has no room for %1 next to what is installed (%2 bytes free for code, %3 needed).")
                .arg(name)
                .arg(codeFree)
                .arg(codeNeeded));
    } else if (!fits && !qmlOk) {
        map.insert(
            QStringLiteral("message"),
            tr("The board has no room for %1 next to what is installed (%2 bytes free for pages, %3 needed).")
                .arg(name)
                .arg(qmlFree)
                .arg(qmlNeeded));
    } else if (!fits) {
        map.insert(
            QStringLiteral("message"),
            tr("The board has no place for %1: it holds %2 packages, as many as it can. Remove one first.")
                .arg(name)
                .arg(others));
    } else if (!pkg.lispData.isEmpty() && engine != info.value(QStringLiteral("lang")).toInt()) {
        map.insert(
            QStringLiteral("message"),
            tr("%1 is written for the other script engine than this firmware runs; it will be installed but "
               "not run.")
                .arg(name));
    }
    // A different engine gives only a message and leaves ok as it is; a clash or a lack of room or
    // places makes it false.
    map.insert(QStringLiteral("ok"), fits && clashes.isEmpty());
    return map;
}
