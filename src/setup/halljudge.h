#ifndef BRINDLOW_SETUP_HALLJUDGE_H
#define BRINDLOW_SETUP_HALLJUDGE_H

#include <QList>
#include <QString>
#include <QVariantMap>

#include <array>

// Judges the hall states read while a wheel is turned slowly by hand: which
// states were seen, which never came, which the hall table forbids, sensors
// that never change, and jumps over two sensors at once. A hall state is 0
// to 7: bit 0 is sensor H1, bit 1 H2, bit 2 H3.
struct HallJudge
{
    static constexpr int recentKept = 12;

    QList<int> table; // 8 entries, or empty when none is usable
    std::array<int, 8> counts{};
    int last = -1;
    int transitions = 0;
    int jumps = 0;
    std::array<int, 3> lowCounts{};
    std::array<int, 3> highCounts{};
    QList<int> recent; // the last distinct states, oldest first

    // "100" for state 1: H1, H2, H3.
    static QString bitsText(int state);
    // Invalid: marked 255 in the table, or without a table 0 and 7.
    bool invalid(int state) const;
    void add(int state);
    // Counts and verdicts: "readings", "seen", "seenCount", "missing",
    // "invalidSeen", "stuck", "transitions", "jumps", "recent", "verdict",
    // "table", "ok".
    QVariantMap result() const;
};

#endif // BRINDLOW_SETUP_HALLJUDGE_H
