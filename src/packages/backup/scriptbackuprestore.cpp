// Putting back after a firmware update what the board lost: its packages or
// its script, then the EEPROM slots that differ, read back and reported in
// one sentence.
#include "packages/backup/scriptbackup.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "packages/backup/packagestorereads.h"
#include "packages/packageslog.h"
#include "packages/transfer/codeloader.h"
#include "protocol/signalwait.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>
#include <QHash>
#include <QVariantList>

namespace ScriptBackup {
// Defined beside the reading functions and absent from the shared header, so this declaration has
// to match that definition or linking fails.
QVariantMap infoWithRetries(const PackageStoreReads &store, int tries);
}

namespace {

using ScriptBackup::Package;

QString tr(const char *text)
{
    return QCoreApplication::translate("ScriptBackup", text);
}

// Notes are lower-case fragments; joining them and raising the first letter makes one sentence, as
// in "The script survived the update, restored 3 of its settings and restarted the board."
QString reportOf(const QStringList &notes)
{
    QString text = notes.join(QStringLiteral(", "));
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text + QLatin1Char('.');
}

// The CRC field of a stored slot container: how the store recognises it.
int storedCrc(const QByteArray &data)
{
    if (data.size() < 8)
        return 0;
    // Big-endian, with unsigned casts so that a byte above 0x7F is not sign-extended: 0x12 and
    // 0xF0 give 0x12F0, or 4848. Callers compare it with the checksum the store lists.
    return (quint8(data.at(4)) << 8) | quint8(data.at(5));
}

// The script to upload from plain saved bytes: the body of a whole stored
// container, else the bytes behind the two zero bytes of LispBM code.
QByteArray scriptBody(const QByteArray &saved)
{
    if (saved.size() >= 8) {
        VByteArray head(saved.left(4));
        // A container announces its length without its 8 header bytes: 108 saved bytes that start
        // with 100 are one. Cutting at 6 keeps the header's last two bytes, so both returns have
        // two bytes ahead of the content.
        if (head.vbPopFrontUint32() == quint32(saved.size() - 8))
            return saved.mid(6);
    }
    return QByteArray(2, '\0') + saved;
}

bool sameAsSaved(const Package &saved, const QList<Package> &readBack)
{
    for (const Package &package : readBack) {
        if (package.name != saved.name || package.code != saved.code || package.qml != saved.qml)
            continue;
        // An unnamed package is laid out without a record and so has nowhere to keep its settings
        // fields; for it, equal data is enough.
        if (saved.name.isEmpty() ||
            (package.settingsBase == saved.settingsBase && package.settingsCount == saved.settingsCount))
            return true;
    }
    return false;
}

} // namespace

// An image of 900 bytes goes out as chunks at 0, 384 and 768, the last with 132 bytes. The first
// chunk that is refused or stays unanswered ends the write, leaving the area partly written.
bool ScriptBackup::writeArea(RuxoInterface *ruxo, int kind, const QByteArray &image)
{
    Commands *commands = ruxo->commands();
    for (qsizetype offset = 0; offset < image.size(); offset += areaChunk) {
        const QByteArray chunk = image.mid(offset, areaChunk);
        // Skipping is right on an erased area alone, where these bytes already read as 0xFF.
        if (chunk.count(char(0xFF)) == chunk.size())
            continue;
        // Two flags because silence and refusal differ: an unanswered chunk is sent again, while a
        // refusal counts as acknowledged and stops the attempts.
        bool acknowledged = false;
        bool ok = false;
        for (int attempt = 0; attempt < areaWriteAttempts && !acknowledged; ++attempt) {
            ReplyWait wait(commands, timing().chunkWaitMs);
            const auto take = [&](bool replyOk, unsigned int replyOffset) {
                if (replyOffset != quint32(offset))
                    return; // a late answer to another chunk
                acknowledged = true;
                ok = replyOk;
                wait.finish();
            };
            // Code and QML writes are answered on separate signals, so the handler has to sit on
            // the one that belongs to the command sent below.
            if (kind == 1)
                wait.on(&Commands::lispWriteCodeRx, take);
            else
                wait.on(&Commands::writeQmluiResReceived, take);
            wait.run([&] {
                if (kind == 1)
                    commands->lispWriteCode(chunk, quint32(offset));
                else
                    commands->qmlUiWrite(chunk, quint32(offset));
            });
        }
        if (!acknowledged || !ok) {
            qCWarning(lcPackages) << "Writing the" << (kind == 1 ? "code" : "QML") << "area failed at"
                                  << offset << (acknowledged ? "(refused)" : "(no answer)");
            return false;
        }
    }
    return true;
}

// Handles the code area and then the QML area: compare what is there with what was saved, and
// write when the area is empty. Afterwards the script is started once and the result read back. A
// problem in one area is noted and clears `allWell`, but the other area still gets its turn.
bool ScriptBackup::restorePackages(RuxoInterface *ruxo, const QList<Package> &saved, QStringList *notes)
{
    CodeLoader loader;
    loader.setRuxo(ruxo);
    const PackageStoreReads store(ruxo);
    const QVariantMap info = infoWithRetries(store, 3);
    const bool supported = info.value(QStringLiteral("supported")).toBool();
    // Without a store there is room for one bare script and no records to tell packages apart, so
    // nothing is touched.
    if (!supported && saved.size() > 1) {
        notes->append(
            tr("the board's firmware holds one script, and %1 packages were saved (%2), so none were "
               "put back")
                .arg(saved.size())
                .arg(bundleNames(saved)));
        return false;
    }
    const QVariantList onBoard = info.value(QStringLiteral("packages")).toList();
    bool allWell = true;
    bool written = false;
    bool boardHoldsScript = false;

    // Code has to come first: without a store, the QML round relies on `boardHoldsScript`, which
    // the code round sets.
    for (const int kind : {1, 0}) {
        const QString label = kind == 1 ? tr("code") : tr("QML");
        QList<Package> selection;
        for (const Package &package : saved) {
            if (!(kind == 1 ? package.code : package.qml).isEmpty())
                selection.append(package);
        }
        // A kind that no saved package has is left as it is on the board.
        if (selection.isEmpty())
            continue;
        const auto dataOf = [kind](const Package &package) { return kind == 1 ? package.code : package.qml; };

        // What the area holds now: name to the checksum of its data.
        QHash<QString, int> held;
        if (supported) {
            for (const QVariant &entry : onBoard) {
                const QVariantMap map = entry.toMap();
                const bool has = kind == 1 ? map.value(QStringLiteral("codeLen")).toLongLong() != 0
                                           : map.value(QStringLiteral("hasQml")).toBool();
                if (has) {
                    held.insert(
                        map.value(QStringLiteral("name")).toString(),
                        map.value(kind == 1 ? QStringLiteral("codeCrc") : QStringLiteral("qmlCrc")).toInt());
                }
            }
        } else if (kind == 1) {
            bool ok = false;
            const QByteArray script = readStored(ruxo, &ok);
            if (!ok) {
                notes->append(tr("could not read the board's script"));
                allWell = false;
                continue;
            }
            // Without a store there are no names or checksums to compare, so a script that is
            // present is taken for the saved one: it is entered with the saved checksum and passes
            // the test below.
            if (!script.isEmpty()) {
                held.insert(selection.first().name, storedCrc(selection.first().code));
                boardHoldsScript = true;
            }
        } else if (boardHoldsScript) {
            // The script's presence stands in for its QML here too. If the code area was empty,
            // `held` stays empty and the QML is written as well.
            held.insert(selection.first().name, storedCrc(selection.first().qml));
        }

        // Equal sizes and a match for each saved package mean the area holds that set and no
        // other.
        bool survived = held.size() == selection.size();
        for (const Package &package : std::as_const(selection)) {
            const auto it = held.constFind(package.name);
            survived = survived && it != held.cend() && *it == storedCrc(dataOf(package));
        }
        if (survived)
            continue;
        // Reached on any mismatch, also when just one of several saved packages is gone. Writing
        // would erase the whole area, along with what is in it now.
        if (!held.isEmpty()) {
            notes->append(tr("the board holds other packages' %1 now, so it was not overwritten").arg(label));
            allWell = false;
            continue;
        }
        // Without a store the map has no size and this gives 0, so the default is used.
        int capacity = info.value(kind == 1 ? QStringLiteral("codeSize") : QStringLiteral("qmlSize")).toInt();
        if (capacity <= 0)
            capacity = defaultAreaSize;
        QString error;
        // Without a store the one package goes in bare, with no record, even if it has a name.
        const QByteArray image = areaImage(selection, kind, capacity, !supported, &error);
        if (image.isEmpty()) {
            notes->append(tr("could not lay out the packages' %1: %2").arg(label, error));
            allWell = false;
            continue;
        }
        const int eraseSize = int(image.size() + 100);
        // The page's erase says why it failed; the script's has no words of its own here.
        const QString eraseWhy = kind == 1 ? QString() : store.qmlErase(eraseSize);
        // For QML the erase already ran in the line above and an empty reason means success; for
        // code it runs here.
        const bool erased = kind == 1 ? loader.lispErase(eraseSize) : eraseWhy.isEmpty();
        // The order matters: writeArea() runs after a successful erase alone, because it leaves
        // out chunks of 0xFF.
        if (!erased || !writeArea(ruxo, kind, image)) {
            notes->append(eraseWhy.isEmpty()
                              ? tr("could not write the packages' %1 back").arg(label)
                              : tr("could not write the packages' %1 back (%2)").arg(label, eraseWhy));
            allWell = false;
            continue;
        }
        written = true;
    }

    // Nothing written means that the areas survived or that a note already says what went wrong;
    // there is nothing to start or read back.
    if (!written) {
        if (allWell)
            notes->append(tr("the packages survived the update (%1)").arg(bundleNames(saved)));
        return allWell;
    }

    // Done once after both areas, even if one of them failed; the pause gives the board time
    // before it is asked again.
    ruxo->commands()->lispSetRunning(true);
    SignalWait::sleepWithEventLoop(timing().startPauseMs);
    if (supported) {
        QList<Package> readBack;
        bool stillSupported = false;
        if (!readPackages(ruxo, &readBack, &stillSupported, 3)) {
            notes->append(tr("could not read the packages back after writing them"));
            allWell = false;
        } else {
            // Goes through all saved packages, including those whose area survived, so the closing
            // note speaks for the whole set.
            for (const Package &package : saved) {
                if (sameAsSaved(package, readBack))
                    continue;
                notes->append(tr("%1 did not read back as it was saved")
                                  .arg(package.name.isEmpty() ? tr("the script") : package.name));
                allWell = false;
            }
        }
    } else {
        bool ok = false;
        // A failed read gives an empty result as well, so both cases end here. The content is not
        // compared.
        if (readStored(ruxo, &ok).isEmpty()) {
            notes->append(tr("the script did not read back after writing it"));
            return false;
        }
    }
    // Catches a failure in one area after the other was written and read back; its note is already
    // in the list.
    if (!allWell)
        return false;
    const QString count = saved.size() == 1 ? tr("1 package") : tr("%1 packages").arg(saved.size());
    notes->append(tr("put back %1 and read them back as saved (%2)").arg(count, bundleNames(saved)));
    return true;
}

// Packages or script come first and the settings last. A failure in the first part returns at
// once, so the EEPROM is then neither read nor written.
bool ScriptBackup::restore(RuxoInterface *ruxo, const QByteArray &saved, const QMap<int, qint32> *eeprom,
                           QString *report)
{
    QStringList notes;
    // The bundle's magic decides the path; other bytes are treated as a single script.
    if (isBundle(saved)) {
        QList<Package> packages;
        if (!unpackBundle(saved, &packages)) {
            *report = tr("The saved packages could not be read.");
            return false;
        }
        if (!restorePackages(ruxo, packages, &notes)) {
            *report = reportOf(notes);
            return false;
        }
    } else {
        bool ok = false;
        const QByteArray onBoard = readStored(ruxo, &ok);
        if (!ok) {
            *report = tr("Could not read the board's script after the update.");
            return false;
        }
        // Presence is enough: a script on the board is not compared with the saved one and is left
        // in place.
        if (!onBoard.isEmpty()) {
            notes.append(tr("the script survived the update"));
        } else {
            const QByteArray body = scriptBody(saved);
            CodeLoader loader;
            loader.setRuxo(ruxo);
            // The upload is tried after a successful erase alone, since `||` stops at the first
            // failure.
            if (!loader.lispErase(int(body.size() + 100)) || !loader.lispUpload(body)) {
                *report = tr("Could not put the script back.");
                return false;
            }
            ruxo->commands()->lispSetRunning(true);
            SignalWait::sleepWithEventLoop(timing().startPauseMs);
            notes.append(tr("put the script back (%1 bytes)").arg(saved.size()));
        }
    }

    bool result = true;
    // A null `eeprom` means that no settings were saved, and the step is left out.
    if (eeprom) {
        QMap<int, qint32> board;
        result = readEeprom(ruxo, &board);
        // A partly read map is not used: changed() would take the unread slots for lost ones and
        // have them written again.
        if (!result) {
            notes.append(tr("could not read its settings back, so they were not restored"));
        } else {
            const QMap<int, qint32> changes = changed(*eeprom, board);
            // With no differing slot, nothing is sent and the board is not restarted.
            if (!changes.isEmpty()) {
                // runRepl() waits for the board to fall quiet and then pauses, so the commands go
                // out one after another and the last has had its time before the reboot.
                for (const QString &command : writeCommands(changes, longestReplCommand))
                    runRepl(ruxo, command, timing().replQuietMs, timing().replOverallMs);
                notes.append(tr("restored %1 of its settings and restarted the board").arg(changes.size()));
                ruxo->commands()->reboot();
                SignalWait::sleepWithEventLoop(timing().rebootPauseMs);
            }
        }
    }
    *report = reportOf(notes);
    // By now the script or packages are in place, so this reflects the settings alone: false if
    // they could not be read.
    return result;
}
