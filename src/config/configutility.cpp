#include "config/configutility.h"

#include <array>
#include <cmath>

namespace {

constexpr quint32 kCastagnoliReflected = 0x82F63B78u;

// Byte-at-a-time table for the reflected polynomial; gives the same result as
// shifting bit by bit, eight times faster.
constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ kCastagnoliReflected : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = makeTable();

} // namespace

quint32 ConfigUtility::crc32c(const unsigned char *data, unsigned int len)
{
    quint32 crc = 0xFFFFFFFFu;
    for (unsigned int i = 0; i < len; ++i)
        crc = kTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool ConfigUtility::almostEqual(double A, double B, double eps)
{
    // std::fmax returns the other operand when one is NaN.
    const double scale = std::fmax(std::fmax(std::fabs(A), std::fabs(B)), 1.0);
    return std::fabs(A - B) <= eps * scale;
}
