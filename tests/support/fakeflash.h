#ifndef BRINDLOW_TESTS_FAKEFLASH_H
#define BRINDLOW_TESTS_FAKEFLASH_H

#include "fakeboard.h"

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

// The flash of the fake board's controllers, as far as uploads see it: a
// staging area for new firmware that holds stale bytes until erased and
// refuses writes on bytes that are not erased (rewriting identical bytes
// passes, as a retry after a lost reply does), a bootloader area into which
// a bootloader written without an erase is ANDed like NOR flash, erases
// and writes with scripted results and faults, and the jump into the
// bootloader as an install: it reads the header, checks the CRC, expands a
// compressed image with an inflater of its own, records the verdict and
// drops the link. Every request lands in `events`.
class FakeFlash
{
public:
    static constexpr int stagingSize = 8 * 1024 * 1024 + 65536;
    static constexpr int bootloaderSize = 0x20000;
    static constexpr int eraseSector = 4096;

    struct Event
    {
        int command;     // the request's id
        int node;        // -1 the board, else the CAN id it was forwarded to
        quint32 address; // writes and erases (the size for a new-app erase)
        int length;      // bytes carried (unpacked for LZO)
    };

    // What the controller does with a write at one address.
    struct Fault
    {
        enum Kind { DropRequest, DropReply, Late, Refuse, WrongOffset, DuplicateReply };
        Kind kind = DropRequest;
        int times = 1;   // how many requests at this address it hits (-1: all)
        int delayMs = 0; // for Late
    };

    struct Unit
    {
        HW_TYPE hwType = HW_TYPE_RUXO;
        QString hwName;
        QByteArray staging;
        QBitArray erased;
        QByteArray bootloader;
        enum Mode { None, App, Boot } mode = None;
        QString verdict;      // after a jump: "installed" or why not
        QByteArray installed; // the image the bootloader would run
    };

    // Scripted answers, shared by every unit.
    int eraseResult = 1;     // 1 erased, 0 refused, -1 silent
    QStringList erasePrints; // printed before the erase answer
    int eraseDelayMs = 0;
    int bootloaderEraseResult = 1;
    bool repliesWithOffset = true;
    bool refuseLzo = false; // every LZO chunk is answered "not written"
    QHash<quint32, Fault> faults;

    QList<Event> events;

    // Gives the board and every node already on it a flash.
    explicit FakeFlash(FakeBoard &board);

    Unit &unit(int node = -1) { return mUnits[node]; }
    int count(int command) const;
    int eraseCount() const; // erases of any kind
    // Where a bootloader of this hardware starts.
    static quint32 bootloaderStart(HW_TYPE hwType, const QString &hwName);
    // The image stream a bootloader would expand: a plain reference decoder.
    static QByteArray inflate(const QByteArray &stream, int limit);

private:
    void installOn(FakeBoard::Node &node, int id);
    FakeBoard::Reply write(int id, int command, const QByteArray &request);
    FakeBoard::Reply eraseNewApp(int id, int command, const QByteArray &request);
    FakeBoard::Reply eraseBootloader(int id, int command);
    FakeBoard::Reply jump(int id, int command);
    QList<int> targets(int id, bool toAll) const;
    bool writeInto(Unit &unit, quint32 address, const QByteArray &data);
    void install(Unit &unit);

    FakeBoard &mBoard;
    QHash<int, Unit> mUnits;
};

#endif // BRINDLOW_TESTS_FAKEFLASH_H
