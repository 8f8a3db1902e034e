#ifndef BRINDLOW_HUB_TCPHUBTHROTTLE_H
#define BRINDLOW_HUB_TCPHUBTHROTTLE_H

#include <QHash>
#include <QString>

class QHostAddress;

// How often a source may try a board's password at the plain TCP hub. A
// wrong password is refused only after a delay that doubles with each wrong
// password in a row from its source, up to maxDelayMs, and the source's next
// password is compared only once that refusal is due: guesses from one
// source take turns, however many connections it opens. The right password
// from a source without wrong ones is compared at once.
//
// A source is an address; IPv6 addresses count by their /64 network, which
// a single host may have to itself.
class TcpHubThrottle
{
public:
    static constexpr qint64 firstDelayMs = 1000;
    static constexpr qint64 maxDelayMs = 30000;
    // A source's wrong passwords are forgotten after this long without one.
    static constexpr qint64 forgetAfterMs = 10 * 60 * 1000;
    // The sources remembered at most: beyond, the one quiet longest goes.
    static constexpr int maxSources = 4096;

    static QString sourceOf(const QHostAddress &address);

    // When a password from `source` may be compared: `nowMs` or later.
    qint64 comparableAt(const QString &source, qint64 nowMs) const;
    // A wrong password from `source` at `nowMs`: when it is refused, which is
    // also when the source's next password may be compared.
    qint64 wrong(const QString &source, qint64 nowMs);
    // The right password: the source's wrong ones are forgotten.
    void right(const QString &source) { mSources.remove(source); }

    int sources() const { return int(mSources.size()); }

private:
    struct Record
    {
        int wrongInARow = 0;
        qint64 lastWrongMs = 0;
        qint64 nextMs = 0;
    };

    void makeRoom(qint64 nowMs);

    QHash<QString, Record> mSources;
};

#endif // BRINDLOW_HUB_TCPHUBTHROTTLE_H
