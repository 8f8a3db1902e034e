#include "config/configutility.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr quint32 castagnoliReflected = 0x82F63B78u;

using Tables = std::array<std::array<quint32, 256>, 8>;

// Slicing-by-8 tables for the reflected polynomial: table 0 is the classic
// byte-at-a-time table, table k advances a byte k more positions. The result
// is the same as shifting bit by bit; the signature of every configuration
// transfer is computed with it.
constexpr Tables makeTables()
{
    Tables t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ castagnoliReflected : crc >> 1;
        t[0][i] = crc;
    }
    for (quint32 i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    }
    return t;
}

constexpr Tables crcTables = makeTables();

} // namespace

quint32 ConfigUtility::crc32c(const unsigned char *data, unsigned int len)
{
    const auto &t = crcTables;
    quint32 crc = 0xFFFFFFFFu;
    unsigned int i = 0;
    for (; i + 8 <= len; i += 8) {
        const quint32 lo = crc ^ (quint32(data[i]) | quint32(data[i + 1]) << 8 | quint32(data[i + 2]) << 16 |
                                  quint32(data[i + 3]) << 24);
        crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
              t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
    }
    for (; i < len; ++i)
        crc = t[0][(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool ConfigUtility::almostEqual(double A, double B, double eps)
{
    // std::fmax returns the other operand when one is NaN.
    const double scale = std::fmax(std::fmax(std::fabs(A), std::fabs(B)), 1.0);
    return std::fabs(A - B) <= eps * scale;
}

qint32 ConfigUtility::truncToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (t <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return qint32(t);
}

int ConfigUtility::removeUnfinishedWrites(const QString &folder, const QString &suffix)
{
    static const QRegularExpression leftover(QStringLiteral("^[^.]+\\.[^.]+(\\.[^.]+)*\\.[A-Za-z0-9]{6}$"));
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden,
                    suffix.isEmpty() ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (!suffix.isEmpty() && !name.chopped(std::min<qsizetype>(name.size(), 7)).endsWith(suffix))
            continue;
        if (leftover.match(name).hasMatch() && QFile::remove(path))
            ++removed;
    }
    return removed;
}

bool ConfigUtility::writeFileAtomically(const QString &path, const QByteArray &data)
{
    // Unbuffered, so that a short write (a full disk, a size limit) shows in
    // write()'s count: through a buffer it is lost, and commit() would rename
    // the cut file into place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ConfigUtility::replaceFileUnsynced(const QString &path, const QByteArray &data)
{
    // QSaveFile::commit() syncs the file to the disk before renaming it,
    // which costs milliseconds on a busy disk. rename() alone still replaces
    // the file in one step. Written with the system's calls: a temporary
    // file with a name of its own, one write, rename; QTemporaryFile takes
    // twice as many calls for the same (an unnamed file named afterwards).
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = true;
    for (qsizetype done = 0; written && done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            written = false;
    }
    if (::close(fd) != 0)
        written = false;
    if (!written || std::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}
