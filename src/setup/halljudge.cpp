/*
 * Collects hall sensor readings and turns them into a diagnosis for the user. add() takes one
 * reading at a time and updates counts, transitions and jumps; result() can be asked at any moment
 * and derives everything from those totals without changing them. The hall table, when there is
 * one, decides which states count as faults and which are still awaited, so it should be set
 * before the result is read.
 */
#include "halljudge.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HwInputs", text);
}

} // namespace

// The lowest bit comes first, the reverse of usual binary notation: state 6 gives "011", H1 low
// and H2 and H3 high.
QString HallJudge::bitsText(int state)
{
    return QStringLiteral("%1%2%3").arg(state & 1).arg((state >> 1) & 1).arg((state >> 2) & 1);
}

bool HallJudge::invalid(int state) const
{
    if (!table.isEmpty())
        return table.value(state) == 255;
    return state == 0 || state == 7;
}

void HallJudge::add(int state)
{
    // Keeps the array indexes below in range; such a reading changes nothing, not even last.
    if (state < 0 || state > 7)
        return;
    ++counts[state];
    for (int sensor = 0; sensor < 3; ++sensor) {
        if (state & (1 << sensor))
            ++highCounts[sensor];
        else
            ++lowCounts[sensor];
    }
    // The first reading has no predecessor and so is no transition.
    if (last >= 0 && state != last) {
        ++transitions;
        const int changed = state ^ last;
        // Clearing the lowest set bit leaves something only if two or more sensors changed. From 1
        // to 3 the difference is 2, and 2 & 1 is 0; from 1 to 6 it is 7, and 7 & 6 is 6, a jump.
        if (changed & (changed - 1)) // more than one bit
            ++jumps;
    }
    if (recent.isEmpty() || recent.last() != state) {
        recent.append(state);
        while (recent.size() > recentKept)
            recent.removeFirst();
    }
    last = state;
}

QVariantMap HallJudge::result() const
{
    int readings = 0;
    QVariantList seen;
    QStringList missing;
    QStringList invalidSeen;
    for (int state = 0; state < 8; ++state) {
        readings += counts[state];
        const QString bits = bitsText(state);
        if (counts[state] == 0) {
            if (!invalid(state))
                missing << bits;
            continue;
        }
        seen << QVariantMap{{QStringLiteral("state"), state},
                            {QStringLiteral("bits"), bits},
                            {QStringLiteral("count"), counts[state]},
                            {QStringLiteral("valid"), !invalid(state)}};
        if (invalid(state))
            invalidSeen << bits;
    }
    QStringList recentBits;
    for (int state : recent)
        recentBits << bitsText(state);

    QStringList verdict;
    for (const QString &bits : std::as_const(invalidSeen)) {
        if (bits == QLatin1String("000") || bits == QLatin1String("111"))
            verdict << tr("State %1 seen: all three sensors %2. Check the hall supply (5 V and GND) and the "
                          "connector.")
                           .arg(bits, bits == QLatin1String("000") ? QStringLiteral("low")
                                                                   : QStringLiteral("high"));
        else
            verdict << tr("State %1 seen, which the hall table marks invalid. A sensor or wire is faulty, or "
                          "the table is wrong.")
                           .arg(bits);
    }
    QStringList stuck;
    // With fewer changes a sensor may simply not have had its turn. The readings 1, 3, 1, 3, 1
    // make four transitions and report "1:high" and "3:low", as only H2 moved.
    if (transitions >= 4) {
        for (int sensor = 0; sensor < 3; ++sensor) {
            QString word;
            if (lowCounts[sensor] == 0)
                word = QStringLiteral("high");
            else if (highCounts[sensor] == 0)
                word = QStringLiteral("low");
            else
                continue;
            stuck << QStringLiteral("%1:%2").arg(sensor + 1).arg(word);
            verdict
                << tr("Hall %1 never changed (always %2): check its signal wire.").arg(sensor + 1).arg(word);
        }
    }
    if (readings > 0) {
        // Missing states are mentioned only after six transitions, so the user is not warned when
        // the wheel has barely turned.
        if (missing.isEmpty())
            verdict << tr("All six states seen.");
        else if (transitions >= 6)
            verdict << tr("Not seen yet: %1. Keep turning; if they never come, a sensor is stuck or two are "
                          "swapped.")
                           .arg(missing.join(QLatin1Char(' ')));
    }
    if (jumps >= 1)
        verdict << tr("%1 jump(s): two sensors changed between readings. Turn slower, or a sensor glitches.")
                       .arg(jumps);

    // "seenCount" leaves out the invalid states, though "seen" lists them.
    return {
        {QStringLiteral("readings"), readings},
        {QStringLiteral("seen"), seen},
        {QStringLiteral("seenCount"), qint64(seen.size() - invalidSeen.size())},
        {QStringLiteral("missing"), missing},
        {QStringLiteral("invalidSeen"), invalidSeen},
        {QStringLiteral("stuck"), stuck},
        {QStringLiteral("transitions"), transitions},
        {QStringLiteral("jumps"), jumps},
        {QStringLiteral("recent"), recentBits},
        {QStringLiteral("verdict"), verdict},
        {QStringLiteral("table"), !table.isEmpty()},
        {QStringLiteral("ok"),
         readings >= 1 && missing.isEmpty() && invalidSeen.isEmpty() && stuck.isEmpty()},
    };
}
