#ifndef BRINDLOW_HUB_TCPHUBTHROTTLE_H
#define BRINDLOW_HUB_TCPHUBTHROTTLE_H

#include <QHash>
#include <QString>

#include <utility>

class QHostAddress;

// How often a source may try a board's password at the plain TCP hub. A
// wrong password is refused only after a delay that doubles with each wrong
// password in a row from its source for that board, up to maxDelayMs, and
// the source's next password for that board is compared only once that
// refusal is due: guesses from one source at one board take turns, however
// many connections it opens. The right password for a board from a source
// without wrong ones for it is compared at once.
//
// Records are kept per source and board: anyone may register a board of
// their own, so the right password for one board says nothing about guesses
// at another, and forgets only the wrong ones for its own board.
//
// A source is an address; IPv6 addresses count by their /64 network, which
// a single host may have to itself.
class TcpHubThrottle
{
public:
    static constexpr qint64 firstDelayMs = 1000;
    static constexpr qint64 maxDelayMs = 30000;
    // A record's wrong passwords are forgotten after this long without one.
    static constexpr qint64 forgetAfterMs = 10 * 60 * 1000;
    // The records kept at most. Only a record whose delay has run out makes
    // room for another (one forgotten already first, then the one with the
    // fewest wrong passwords in a row, quiet longest); while every record's
    // delay is still ahead, the sources and boards without a record of their
    // own share one more, which is slowed down like any other.
    static constexpr int maxRecords = 4096;

    static QString sourceOf(const QHostAddress &address);

    // When a password from `source` for `board` may be compared: `nowMs` or
    // later.
    qint64 comparableAt(const QString &source, const QString &board, qint64 nowMs) const;
    // A wrong password from `source` for `board` at `nowMs`: when it is
    // refused, which is also when the next password of that source for that
    // board may be compared.
    qint64 wrong(const QString &source, const QString &board, qint64 nowMs);
    // The right password: the source's wrong ones for that board are
    // forgotten.
    void right(const QString &source, const QString &board) { mRecords.remove({source, board}); }

    // The records kept, the shared one not counted.
    int records() const { return int(mRecords.size()); }

private:
    struct Record
    {
        int wrongInARow = 0;
        qint64 lastWrongMs = 0;
        qint64 nextMs = 0;
    };
    using Key = std::pair<QString, QString>;

    static qint64 comparableAt(const Record &record, qint64 nowMs);
    static qint64 wrong(Record &record, qint64 nowMs);
    bool makeRoom(qint64 nowMs);

    QHash<Key, Record> mRecords;
    // Shared by whoever finds no room for a record of their own.
    Record mOverflow;
};

#endif // BRINDLOW_HUB_TCPHUBTHROTTLE_H
