/*
 * Turns the rider's answers and the controllers' summed current limit into a list of points, one
 * overall level and a suggested current. The rules run one after another and append through one
 * lambda, so their order in the code is the order of the points. The fuse and BMS rules may also
 * lower a shared suggestion, and a last pass over the points finds the worst level. Nothing is
 * kept between calls.
 */
#include "batteryjudge.h"

#include <algorithm>
#include <cmath>

namespace {

// The same three words are written into each point and compared again when the overall level is
// worked out, so both places must use these constants.
const QString unsafe = QStringLiteral("unsafe");
const QString check = QStringLiteral("check");
const QString ok = QStringLiteral("ok");

// Up to 15 significant digits without trailing zeros: 40 gives "40" and 62.5 gives "62.5".
QString amps(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace

int BatteryJudge::suitingFuse(double drawA)
{
    // 50 A gives 62.5, which is 12.5 steps of 5, rounded up to 13 steps or 65 A; 60 A gives
    // exactly 75 and stays there. The result must be finite and fit an int.
    return int(std::ceil(drawA * 1.25 / 5) * 5);
}

QVariantMap BatteryJudge::judge(const QVariantMap &answers, double drawA)
{
    const QString bms = answers.value(QStringLiteral("bms"), QStringLiteral("unknown")).toString();
    const QString fuse = answers.value(QStringLiteral("fuse"), QStringLiteral("unknown")).toString();
    double bmsA = answers.value(QStringLiteral("bmsA")).toDouble();
    double fuseA = answers.value(QStringLiteral("fuseA")).toDouble();
    if (!std::isfinite(bmsA))
        bmsA = 0;
    if (!std::isfinite(fuseA))
        fuseA = 0;
    if (!std::isfinite(drawA))
        drawA = 0;

    const bool fused = fuse == QLatin1String("fuse") || fuse == QLatin1String("breaker");
    // Only "yes" puts the BMS in the current's path; a bypassed one is left out of the rating
    // rules below.
    const bool bmsCarries = bms == QLatin1String("yes");
    const QString name = fuse == QLatin1String("breaker") ? tr("breaker") : tr("fuse");
    // Rounded for the texts only; the comparisons use drawA itself.
    const QString draw = amps(std::round(drawA));

    QVariantList points;
    const auto add = [&points](const QString &level, const QString &what) {
        points.append(QVariantMap{{QStringLiteral("level"), level}, {QStringLiteral("what"), what}});
    };
    double suggestion = 0;

    if (fuse == QLatin1String("none")) {
        if (bms == QLatin1String("bypassed"))
            add(unsafe,
                tr("The BMS is bypassed and there is no fuse: a short in the wiring or the controller has "
                   "nothing to stop it. Fit a fuse in the battery's + lead before riding."));
        else if (bms == QLatin1String("no"))
            add(unsafe,
                tr("Nothing protects the pack: no BMS and no fuse. A short has nothing to stop it. Fit a "
                   "fuse in the battery's + lead before riding."));
    }
    if (bms == QLatin1String("unknown"))
        add(check,
            tr("Find out whether the pack has a BMS, and whether the motor's current goes through it. Its "
               "label, or the seller, will say."));
    // Written as !(fuseA > 0) so that a negative rating is asked for as well.
    if (fuse == QLatin1String("unknown") || (fused && !(fuseA > 0)))
        add(check, tr("Find the fuse or breaker and its rating; it is often in the battery's + lead or the "
                      "battery's case."));
    if (fused && fuseA > 0 && drawA > 0) {
        const QString suits = QString::number(suitingFuse(drawA));
        // With a draw of 60 A, a fuse above 120 A is too large, one below 60 A too small, and both
        // limits themselves still suit.
        if (fuseA > 2 * drawA) {
            // A BMS in the current's path cuts a fault too, so the oversized
            // fuse is then only worth a look.
            add(bmsCarries ? check : unsafe,
                tr("A %1 A %2 is more than twice the %3 A the controllers can draw, so it would let a fault "
                   "run far "
                   "past their limit before it opened. One of about %4 A suits them.")
                    .arg(amps(fuseA), name, draw, suits));
        } else if (fuseA < drawA) {
            add(check,
                tr("The %1 A %2 is below the %3 A the controllers can draw together: it will open at full "
                   "power. Lower the controllers' battery current, or fit one of about %4 A.")
                    .arg(amps(fuseA), name, draw, suits));
            // Takes the quarter's margin of suitingFuse() back out: a 40 A fuse suggests 32 A.
            suggestion = fuseA / 1.25;
        } else {
            add(ok, tr("The %1 A %2 suits the %3 A the controllers can draw.").arg(amps(fuseA), name, draw));
        }
    }
    if (bmsCarries && bmsA > 0 && drawA > 0) {
        if (bmsA < drawA) {
            add(check,
                tr("The BMS is rated %1 A, below the %2 A the controllers can draw: it will cut the power "
                   "under hard riding, all at once. Set the controllers' battery current to %1 A or less.")
                    .arg(amps(bmsA), draw));
            // The weaker part decides: 32 A from a fuse and a 30 A BMS suggest 30 A. A suggestion
            // of 0 means the fuse rule set none, so it must not enter the minimum.
            suggestion = suggestion > 0 ? std::min(suggestion, bmsA) : bmsA;
        } else {
            add(ok, tr("The BMS's %1 A covers what the controllers draw.").arg(amps(bmsA)));
        }
    }
    if (bmsCarries && !(bmsA > 0))
        add(check, tr("Find the BMS's discharge rating, so the controllers can be kept below it."));
    if (!(drawA > 0))
        add(check, tr("Connect to the controllers to compare the answers with what they can draw."));

    // The level only rises: "check" replaces "ok" alone, so a later point cannot hide an earlier
    // "unsafe".
    QString level = ok;
    for (const QVariant &point : points) {
        const QString pointLevel = point.toMap().value(QStringLiteral("level")).toString();
        if (pointLevel == unsafe)
            level = unsafe;
        else if (pointLevel == check && level == ok)
            level = check;
    }
    // Rounded down so the suggestion stays within the rating it came from: a 32 A fuse gives 25.6,
    // reported as 25.
    return {{QStringLiteral("level"), level},
            {QStringLiteral("points"), points},
            {QStringLiteral("suggestA"), int(std::floor(suggestion))}};
}
