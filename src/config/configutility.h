#ifndef BRINDLOW_CONFIG_CONFIGUTILITY_H
#define BRINDLOW_CONFIG_CONFIGUTILITY_H

#include <QByteArray>
#include <QString>

// Numeric and file helpers of the configuration model; the application's
// Utility facade forwards to the numeric ones.
class ConfigUtility
{
public:
    // CRC-32C (Castagnoli, reflected, initial and final value 0xFFFFFFFF)
    // of len bytes at data. Zero bytes give 0.
    static quint32 crc32c(const unsigned char *data, unsigned int len);

    // |A - B| <= eps * max(|A|, |B|, 1), the maximum ignoring a NaN operand.
    static bool almostEqual(double A, double B, double eps);
    // The value truncated toward zero, held to the 32-bit range (NaN gives 0),
    // so that a value from a file never converts with undefined behaviour.
    static qint32 truncToInt32(double value);

    // Replaces the file at path with data, atomically: false, with the old
    // file (or none) left in place, unless every byte was written.
    static bool writeFileAtomically(const QString &path, const QByteArray &data);
    // As writeFileAtomically, but returns without waiting for the data to
    // reach the disk: for files that can be made again, such as a cache. A
    // crash may leave the old file in place, never a cut one; the temporary
    // file is named as removeUnfinishedWrites expects.
    static bool replaceFileUnsynced(const QString &path, const QByteArray &data);
    // Removes, in `folder` and below, the temporary files of atomic writes
    // that never finished (the process was killed mid-write): "<name>.<ext>"
    // followed by "." and six letters or digits. Call it before anything
    // writes there. Returns how many were removed.
    // With `suffix` (".brdaudio"), for a folder shared with files of
    // others: only in `folder` itself, only the temporaries of files whose
    // name ends in `suffix`.
    static int removeUnfinishedWrites(const QString &folder, const QString &suffix = QString());
};

#endif // BRINDLOW_CONFIG_CONFIGUTILITY_H
