#ifndef BRINDLOW_PACKAGES_SCRIPTBACKUP_H
#define BRINDLOW_PACKAGES_SCRIPTBACKUP_H

#include "config/migration/scriptbackup.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class RuxoInterface;

// Saving a controller's script or packages and its 256 LispBM EEPROM slots
// before a firmware update, and putting back what the update wiped. Every
// function that talks to a controller sends through the session's command
// layer to whatever board it targets (the caller sets CAN forwarding) and
// waits in nested event loops; nothing is kept between calls.
namespace ScriptBackup {

// One installed package as saved. `code` and `qml` are the stored slot
// containers as the package store returns them (empty when it has none);
// the package without a name is the script installed before package lists.
struct Package
{
    QString name;
    QString version;
    int settingsBase = 0;
    int settingsCount = 0;
    QByteArray code;
    QByteArray qml;
};

// The waits, fixed for a real board; tests shorten them.
struct Timing
{
    int replQuietMs = 600;
    int replOverallMs = 4000;
    int replPauseMs = 600;
    int codeReadWaitMs = 1500;
    int chunkWaitMs = 1500;
    int infoWaitMs = 2500;
    int startPauseMs = 1500;
    int rebootPauseMs = 500;
    int retryAfterFailedUploadMs = 32000;
};
Timing &timing();

inline constexpr int eepromSlots = 256;
inline constexpr int eepromBlock = 16;
inline constexpr int longestReplCommand = 380;
inline constexpr int codeReadAttempts = 5;
inline constexpr int codeReadChunk = 400;
inline constexpr int firstCodeRead = 10;
// A stored script announced larger than this is not read.
inline constexpr qint64 largestStoredScript = 16 * 1024 * 1024;
inline constexpr int areaChunk = 384;
inline constexpr int areaWriteAttempts = 5;
inline constexpr int defaultAreaSize = 131072;
inline constexpr int recordSize = 64;
inline constexpr int imageAlignment = 16;

// ---- the formats (no controller involved)

// "ZTPKGS1\0", a count byte, then per package its name, version, settings
// fields, code and QML (lengths u32, settings u16, big-endian).
QByteArray packBundle(const QList<Package> &packages);
// True only when the bundle was read whole and exactly.
bool unpackBundle(const QByteArray &bundle, QList<Package> *out);
bool isBundle(const QByteArray &saved);
// The names joined with ", ", the unnamed package shown as "script".
QString bundleNames(const QList<Package> &packages);
// The CRC-16 of a "PKG1" record's bytes 0-3 and 8-61.
quint16 headerCrc(const QByteArray &record);
// One code (kind 1) or QML (kind 0) area laid out: the unnamed package (or,
// with `firstWithoutRecord`, the first one) bare at the start, then each
// package behind its 64-byte record, every block padded with 0xFF to 16.
// Empty with `*error` set when it cannot be laid out or does not fit.
QByteArray areaImage(const QList<Package> &packages, int kind, int capacity, bool firstWithoutRecord,
                     QString *error);

// The REPL command that reads slots first to first + count - 1.
QString readCommand(int first, int count);
// Takes the last parenthesised list of `output` as count slot values from
// `first` ("nil" leaves a slot out); false when it is not such a list.
bool parseRead(const QString &output, int first, int count, QMap<int, qint32> *map);
// "(progn (eeprom-store-i s v) ... t)" commands, none longer than `longest`
// unless one store alone is.
QStringList writeCommands(const QMap<int, qint32> &values, int longest);
// The saved entries that `current` lacks or holds with another value.
QMap<int, qint32> changed(const QMap<int, qint32> &saved, const QMap<int, qint32> &current);

// ---- reading from the controller

// Everything the board prints while it answers `command`, one line per text.
QString runRepl(RuxoInterface *ruxo, const QString &command, int quietMs, int overallMs);
// All 256 slots into `map` (not cleared first); false when a block could not
// be read even in halves, or when `goOn`, asked before each block with its
// first slot, says to stop.
bool readEeprom(RuxoInterface *ruxo, QMap<int, qint32> *map, const std::function<bool(int slot)> &goOn = {});
// The stored script through the code read; `*ok` false when the board
// stopped answering (an empty result with `*ok` true: no script).
QByteArray readStored(RuxoInterface *ruxo, bool *ok);
// Every listed package read from the store; `*supported` tells whether the
// board has one. False when it has none or a package could not be read.
bool readPackages(RuxoInterface *ruxo, QList<Package> *out, bool *supported, int infoTries);
// What an update would wipe: a bundle of the packages, the plain script or
// nothing; `*ok` false when the board's packages or script could not be read.
QByteArray readForUpdate(RuxoInterface *ruxo, bool *ok);

// ---- putting it back

// Puts back the saved packages or script where the board lost them, then
// the EEPROM slots that differ, and restarts the board when slots were
// written. `*report` is one sentence on what was found and done.
bool restore(RuxoInterface *ruxo, const QByteArray &saved, const QMap<int, qint32> *eeprom, QString *report);
bool restorePackages(RuxoInterface *ruxo, const QList<Package> &saved, QStringList *notes);
// Writes an area image (kind 1 code, 0 QML) in acknowledged chunks of 384
// bytes, each tried up to 5 times while unanswered; chunks of erased flash
// (all 0xFF) are not sent. The area must have been erased.
bool writeArea(RuxoInterface *ruxo, int kind, const QByteArray &image);

} // namespace ScriptBackup

#endif // BRINDLOW_PACKAGES_SCRIPTBACKUP_H
