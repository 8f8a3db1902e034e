#ifndef BRINDLOW_CONFIG_CONFIGUTILITY_H
#define BRINDLOW_CONFIG_CONFIGUTILITY_H

#include <QtGlobal>

// Numeric helpers of the configuration model; the application's Utility
// facade forwards to them.
class ConfigUtility
{
public:
    // CRC-32C (Castagnoli, reflected, initial and final value 0xFFFFFFFF)
    // of len bytes at data. Zero bytes give 0.
    static quint32 crc32c(const unsigned char *data, unsigned int len);

    // |A - B| <= eps * max(|A|, |B|, 1), the maximum ignoring a NaN operand.
    static bool almostEqual(double A, double B, double eps);
};

#endif // BRINDLOW_CONFIG_CONFIGUTILITY_H
