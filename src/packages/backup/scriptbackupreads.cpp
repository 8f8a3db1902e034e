// Reading what a firmware update may wipe: the EEPROM slots through the
// LispBM REPL, the stored script through the code read, and the packages
// through the package store.
#include "packages/backup/scriptbackup.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "packages/backup/packagestorereads.h"
#include "packages/packageslog.h"
#include "protocol/signalwait.h"
#include "session/ruxointerface.h"

#include <QEventLoop>
#include <QTimer>
#include <QVariantList>

namespace ScriptBackup {

// One shared instance for reading and restoring; a value changed through the reference holds for
// all later calls.
Timing &timing()
{
    static Timing values;
    return values;
}

// The store's description, asked up to `tries` times until it reports a store.
QVariantMap infoWithRetries(const PackageStoreReads &store, int tries)
{
    QVariantMap info;
    for (int i = 0; i < tries; ++i) {
        // Each round is a single request, so three tries without an answer take about 3 x 2500 ms
        // with the default wait. With `tries` 0 the map stays empty, which callers read as
        // unsupported.
        info = store.info(timing().infoWaitMs);
        if (info.value(QStringLiteral("supported")).toBool())
            break;
    }
    return info;
}

} // namespace ScriptBackup

// Ends when the board has been quiet for `quietMs` after a text, or at `overallMs` at the latest.
// No answer gives an empty string, not an error.
QString ScriptBackup::runRepl(RuxoInterface *ruxo, const QString &command, int quietMs, int overallMs)
{
    QString output;
    Commands *commands = ruxo->commands();
    QEventLoop loop;
    QTimer quiet;
    QTimer overall;
    quiet.setSingleShot(true);
    quiet.setTimerType(Qt::PreciseTimer);
    overall.setSingleShot(true);
    overall.setTimerType(Qt::PreciseTimer);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&overall, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Whatever the board prints meanwhile is part of the answer; the quiet
    // time counts from the last text.
    const QMetaObject::Connection printed =
        QObject::connect(commands, &Commands::lispPrintReceived, &loop, [&](const QString &text) {
            output += text + QLatin1Char('\n');
            // The quiet timer first starts here, so a slow first text is limited by the overall
            // time alone. With the defaults, a single text after 900 ms ends the wait at 1500 ms,
            // while a board that keeps printing is cut off at 4000 ms.
            quiet.start(quietMs);
        });
    commands->lispSendReplCmd(command);
    overall.start(overallMs);
    loop.exec();
    // Comes before the pause, which still runs events: text arriving during it is dropped instead
    // of joining this answer or the next command's.
    QObject::disconnect(printed);
    SignalWait::sleepWithEventLoop(timing().replPauseMs);
    return output;
}

bool ScriptBackup::readEeprom(RuxoInterface *ruxo, QMap<int, qint32> *map,
                              const std::function<bool(int slot)> &goOn)
{
    // Parses straight into the caller's map. A failed whole block may leave some slots there,
    // which the reads in halves then overwrite or confirm.
    const auto readBlock = [&](int first, int count) {
        const QString output =
            runRepl(ruxo, readCommand(first, count), timing().replQuietMs, timing().replOverallMs);
        return parseRead(output, first, count, map);
    };
    for (int block = 0; block < eepromSlots; block += eepromBlock) {
        // Stopping gives the same false as a failed read; a caller that needs to tell them apart
        // has to remember its own answer.
        if (goOn && !goOn(block))
            return false;
        if (readBlock(block, eepromBlock))
            continue;
        // Some firmware cannot print a whole block in one text.
        const int half = eepromBlock / 2;
        if (!readBlock(block, half) || !readBlock(block + half, half))
            return false;
    }
    return true;
}

// Each reply carries the total length, so a short first read learns it and the loop then fetches
// the rest. For 1000 bytes the reads are 10, 400, 400 and 190.
QByteArray ScriptBackup::readStored(RuxoInterface *ruxo, bool *ok)
{
    Commands *commands = ruxo->commands();
    // Stays -1 until a reply arrives, which keeps silence apart from a script of length 0.
    qint64 total = -1;
    QByteArray collected;
    const auto ask = [&](int length) {
        for (int attempt = 0; attempt < codeReadAttempts; ++attempt) {
            bool inOrder = false;
            ReplyWait wait(commands, timing().codeReadWaitMs);
            wait.on(&Commands::lispReadCodeRx, [&](int lenCode, int ofsCode, const QByteArray &data) {
                // Going through unsigned turns a negative length into a large one: -1 becomes
                // 4294967295, which the size limit refuses.
                total = quint32(lenCode);
                // A reply for another offset is a failed attempt: the same
                // part is asked again.
                inOrder = ofsCode == collected.size();
                // The end is cut to the announced total, so surplus bytes in a reply are not kept.
                if (inOrder)
                    collected.append(data.left(qMax<qint64>(0, total - collected.size())));
                wait.finish();
            });
            wait.run([&] { commands->lispReadCode(length, int(collected.size())); });
            // An oversized script is not asked for again, as repeating would not make it smaller.
            if (total > largestStoredScript)
                return false;
            if (inOrder)
                return true;
        }
        return false;
    };
    bool answered = ask(firstCodeRead);
    while (answered && total <= largestStoredScript && collected.size() < total)
        answered = ask(int(qMin<qint64>(total - collected.size(), codeReadChunk)));
    if (total > largestStoredScript) {
        qCWarning(lcPackages) << "The board announced a stored script of" << total << "bytes; not read";
        answered = false;
    }
    *ok = answered;
    return answered && total > 0 ? collected : QByteArray();
}

// A false result has two meanings: with `*supported` false there is no store, with it true a
// package failed to read. In the second case `*out` may hold the packages read so far.
bool ScriptBackup::readPackages(RuxoInterface *ruxo, QList<Package> *out, bool *supported, int infoTries)
{
    out->clear();
    const PackageStoreReads store(ruxo);
    const QVariantMap info = infoWithRetries(store, infoTries);
    *supported = info.value(QStringLiteral("supported")).toBool();
    if (!*supported)
        return false;
    const QVariantList listed = info.value(QStringLiteral("packages")).toList();
    for (const QVariant &entry : listed) {
        const QVariantMap map = entry.toMap();
        Package package;
        package.name = map.value(QStringLiteral("name")).toString();
        package.version = map.value(QStringLiteral("version")).toString();
        package.settingsBase = map.value(QStringLiteral("settingsBase")).toInt();
        package.settingsCount = map.value(QStringLiteral("settingsCount")).toInt();
        const qint64 codeLen = map.value(QStringLiteral("codeLen")).toLongLong();
        if (codeLen != 0) {
            package.code = store.read(1, package.name);
            // read() returns nothing on failure, so comparing with the listed length catches both
            // a failed read and a slot of another size.
            if (package.code.size() != codeLen)
                return false;
        }
        if (map.value(QStringLiteral("hasQml")).toBool()) {
            package.qml = store.read(0, package.name);
            if (package.qml.size() != map.value(QStringLiteral("qmlLen")).toLongLong())
                return false;
        }
        out->append(package);
    }
    return true;
}

// The store is asked first, the plain code read comes second, and a script found that way sends
// the question back to the store with more tries before it is believed to be all there is.
QByteArray ScriptBackup::readForUpdate(RuxoInterface *ruxo, bool *ok)
{
    QList<Package> packages;
    bool supported = false;
    if (readPackages(ruxo, &packages, &supported, 1)) {
        *ok = true;
        return packages.isEmpty() ? QByteArray() : packBundle(packages);
    }
    // A store that answered but could not be read whole is a failure; saving the plain script
    // instead would leave its packages out.
    if (supported) {
        *ok = false;
        return {};
    }
    const QByteArray script = readStored(ruxo, ok);
    // Past this point `*ok` is already true from readStored(), so the later success returns need
    // not set it.
    if (!*ok || script.isEmpty())
        return script;
    // A script, but maybe the store was only slow to answer the first time.
    if (readPackages(ruxo, &packages, &supported, 3))
        return packages.isEmpty() ? QByteArray() : packBundle(packages);
    if (supported) {
        *ok = false;
        return {};
    }
    return script;
}
