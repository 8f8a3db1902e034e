#include "throttlestatus.h"

#include <QRegularExpression>

namespace {

// C number syntax, as the firmware prints it; a token the line's pattern
// admits but that is no number (two points) reads as 0.
double number(const QString &token)
{
    bool ok = false;
    const double value = token.toDouble(&ok);
    return ok ? value : 0.0;
}

// A count; one beyond the 32-bit signed range reads as 0.
int count(const QString &token)
{
    bool ok = false;
    const int value = token.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

QString ThrottleStatus::faultName(const QString &token)
{
    bool ok = false;
    const int code = token.toInt(&ok, 10);
    if (!ok)
        return token;
    static const char *const names[] = {"ok", "low", "high", "spike"};
    return code >= 0 && code <= 3 ? QString::fromLatin1(names[code]) : QStringLiteral("unknown");
}

ThrottleStatus ThrottleStatus::parse(const QString &text)
{
    // Not anchored: a prompt or other lines around the status line are fine.
    static const QRegularExpression pattern(QStringLiteral(
        "throttle (off|unguarded|held|ok) (\\w+) (-?[\\d.]+) (-?[\\d.]+) (-?[\\d.]+) (-?[\\d.e+]+) "
        "(-?[\\d.e+]+) (\\d+) (\\d+) (\\d+) (\\w+) (-?[\\d.]+)"));
    const QRegularExpressionMatch m = pattern.match(text);
    ThrottleStatus s;
    if (!m.hasMatch())
        return s;
    s.known = true;
    s.state = m.captured(1);
    s.fault = faultName(m.captured(2));
    s.now = number(m.captured(3));
    s.min = number(m.captured(4));
    s.max = number(m.captured(5));
    s.seenMin = number(m.captured(6));
    s.seenMax = number(m.captured(7));
    s.low = count(m.captured(8));
    s.high = count(m.captured(9));
    s.spike = count(m.captured(10));
    s.last = faultName(m.captured(11));
    s.since = number(m.captured(12));
    return s;
}

QVariantMap ThrottleStatus::toMap() const
{
    QVariantMap map{{QStringLiteral("known"), known}};
    if (!known)
        return map;
    map.insert(QStringLiteral("state"), state);
    map.insert(QStringLiteral("fault"), fault);
    map.insert(QStringLiteral("now"), now);
    map.insert(QStringLiteral("min"), min);
    map.insert(QStringLiteral("max"), max);
    map.insert(QStringLiteral("seen"), seenMin <= seenMax);
    map.insert(QStringLiteral("seenMin"), seenMin);
    map.insert(QStringLiteral("seenMax"), seenMax);
    map.insert(QStringLiteral("low"), low);
    map.insert(QStringLiteral("high"), high);
    map.insert(QStringLiteral("spike"), spike);
    map.insert(QStringLiteral("last"), last);
    map.insert(QStringLiteral("since"), since);
    return map;
}
