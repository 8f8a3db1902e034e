#ifndef BRINDLOW_LOGS_BYTEFIELDS_H
#define BRINDLOW_LOGS_BYTEFIELDS_H

#include <QByteArray>
#include <QByteArrayView>

#include <charconv>
#include <cmath>
#include <limits>

// Numbers read straight from the bytes of a log file. The quick
// std::from_chars path is taken only when it consumes the whole token; any
// other token gets Qt's lenient reading, so both give the same value.
namespace ByteFields {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline QByteArrayView trimmed(QByteArrayView t)
{
    const char *b = t.data();
    const char *e = b + t.size();
    while (b < e && isSpace(*b))
        ++b;
    while (e > b && isSpace(e[-1]))
        --e;
    return QByteArrayView(b, e - b);
}

// A decimal number; text that is none, and non-finite values, read as 0.
inline double toDouble(QByteArrayView token)
{
    const QByteArrayView t = trimmed(token);
    double v = 0;
    const char *end = t.data() + t.size();
    const auto r = std::from_chars(t.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end) {
        bool ok = false;
        v = t.toDouble(&ok);
        if (!ok)
            return 0.0;
    }
    return std::isfinite(v) ? v : 0.0;
}

// A base-10 integer in the range of int; anything else reads as 0.
inline int toInt(QByteArrayView token)
{
    const QByteArrayView t = trimmed(token);
    qint64 v = 0;
    const char *end = t.data() + t.size();
    const auto r = std::from_chars(t.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end) {
        bool ok = false;
        v = t.toLongLong(&ok, 10);
        if (!ok)
            return 0;
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return 0;
    return int(v);
}

// Appends `v` in fixed-point notation with `precision` decimals (0 to 17).
inline void appendFixed(QByteArray &out, double v, int precision)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, precision);
    if (r.ec == std::errc())
        out.append(buf, r.ptr - buf);
    else
        out.append(QByteArray::number(v, 'f', precision));
}

} // namespace ByteFields

#endif // BRINDLOW_LOGS_BYTEFIELDS_H
