/*
 * Feeds a throttle sweep through a one-way state machine and turns what it gathered into checks
 * and a proposed range. add() takes samples in time order and moves from Rest through Wait and
 * Twist to Done, while result() only reads those fields and reports more keys the further the
 * sweep has come. The released voltage and its noise are fixed once Rest ends, and later
 * thresholds build on them. Nothing here resets the fields, so each sweep needs a fresh
 * ThrottleJudge.
 */
#include "throttlejudge.h"

#include <QCoreApplication>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

// The struct is no QObject and has no tr() of its own, so the texts are looked up under the
// context "ThrottleCheck".
QString tr(const char *text)
{
    return QCoreApplication::translate("ThrottleCheck", text);
}

QVariantMap checkLine(bool ok, const QString &what)
{
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("what"), what}};
}

} // namespace

void ThrottleJudge::add(double t, double v)
{
    ++samples;
    latest = v;
    if (phase == Rest) {
        // Both limits must be met: three samples within 0.2 s do not end the rest, nor does a
        // single one after 2 s. That also keeps the division below from a zero count. The sample
        // that ends the rest is left out of the average and goes straight on to Wait.
        if (t <= restSeconds || restCount < restSamples) {
            restMin = std::min(restMin, v);
            restMax = std::max(restMax, v);
            restSum += v;
            ++restCount;
            previous = v;
            return;
        }
        rest = restSum / restCount;
        phase = Wait;
    }
    if (phase == Wait) {
        if (std::abs(v - rest) > turnVolts) {
            direction = v > rest ? 1 : -1;
            peak = v;
            // The step that starts the turn counts too: released at 0.85 V, a move from 0.90 to
            // 1.30 V gives a jump of 0.40 V.
            biggestJump = std::max(biggestJump, (v - previous) * direction);
            phase = Twist;
        }
        previous = v;
        return;
    }
    if (phase == Twist) {
        if ((v - peak) * direction > 0)
            peak = v;
        const double threshold = std::max(3 * noise(), 0.15);
        // Tested before the return to released, whose band can be wider: with 2.4 V of travel it
        // is 0.24 V, so a dip 0.20 V past released would otherwise end the sweep instead of
        // counting as a dropout. Multiplying by direction lets one test serve rising and falling
        // throttles.
        if ((v - rest) * direction < -threshold)
            backMost = std::min(backMost, v * direction); // past released, away from full
        else if (std::abs(v - rest) <= std::max(travel() * 0.1, 0.15))
            phase = Done; // back at released
        else
            biggestJump = std::max(biggestJump, (v - previous) * direction);
    }
    previous = v;
}

QString ThrottleJudge::phaseName() const
{
    static const char *const names[] = {"rest", "wait", "twist", "done"};
    return QString::fromLatin1(names[std::clamp(phase, 0, 3)]);
}

QVariantMap ThrottleJudge::result() const
{
    QVariantMap r{{QStringLiteral("phase"), phaseName()},
                  {QStringLiteral("samples"), samples},
                  {QStringLiteral("latest"), latest}};
    // Until the rest is over, rest is still 0 and noise() is not settled, so neither is reported.
    if (phase == Rest)
        return r;
    r.insert(QStringLiteral("rest"), rest);
    r.insert(QStringLiteral("noise"), noise());
    if (phase == Wait)
        return r;
    r.insert(QStringLiteral("full"), peak);
    if (phase != Done)
        return r;

    const double n = noise();
    const double tv = travel();
    r.insert(QStringLiteral("travel"), tv);
    r.insert(QStringLiteral("rising"), direction == 1);
    r.insert(QStringLiteral("biggestJump"), biggestJump);
    r.insert(QStringLiteral("dropout"), dropout());

    const bool steady = n <= steadyVolts;
    const bool travels = tv >= 1.0;
    // With 2.4 V of travel, a single step of up to 0.60 V passes.
    const bool smooth = biggestJump <= 0.25 * tv;
    const bool whole = !dropout();
    r.insert(QStringLiteral("checks"),
             QVariantList{
                 checkLine(steady, steady ? tr("Steady when released (it moves %1 V)").arg(n, 0, 'f', 2)
                                          : tr("It wanders %1 V when released, so the start is set clear "
                                               "of that")
                                                .arg(n, 0, 'f', 2)),
                 checkLine(travels, tr("It travels %1 V from released to full%2")
                                        .arg(QString::number(tv, 'f', 2),
                                             travels ? QString()
                                                     : tr(", which is short: a loose magnet, or the wrong "
                                                          "supply"))),
                 checkLine(smooth, smooth ? tr("It rises smoothly")
                                          : tr("It jumped %1 V at once while turning: a worn or dirty "
                                               "throttle, or one turned too fast. Try again slowly.")
                                                .arg(biggestJump, 0, 'f', 2)),
                 checkLine(whole, whole ? tr("No dropouts")
                                        : tr("It dropped below released while turning: a wire that lets "
                                             "go. Check the plug and the wires at the handlebar.")),
             });
    // Noise up to three times the steadiness limit only moves the start.
    r.insert(QStringLiteral("ok"), travels && smooth && whole && n <= 3 * steadyVolts);

    const double low = direction == 1 ? rest : peak;
    const double high = direction == 1 ? peak : rest;
    // Start and end move inwards from the measured ends: released at 0.85 V, full at 3.00 V and
    // 0.02 V of noise give 0.93 V and about 2.94 V. For a falling throttle the start is the higher
    // voltage.
    r.insert(QStringLiteral("start"), rest + direction * std::max(3 * n, 0.08));
    r.insert(QStringLiteral("end"), peak - direction * std::max(0.03 * tv, 0.05));
    // The guard's bounds lie outside the travel, whichever way it turns: a low end of 0.85 V gives
    // 0.595 V, and one of 0.20 V is held at 0.05 V instead of going negative.
    r.insert(QStringLiteral("min"), std::max(low - std::max(0.3 * low, 0.25), 0.05));
    r.insert(QStringLiteral("max"), std::min(high + 0.2, guardCeiling));
    // In whole millivolts: a full throttle read as 3.05 V is caught, whatever
    // the last bit of its sum.
    r.insert(QStringLiteral("highCaught"), qRound64((high + 0.2) * 1000) <= qRound64(guardCeiling * 1000));
    return r;
}
