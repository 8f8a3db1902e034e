#ifndef BRINDLOW_FIRMWARE_HEXFILE_H
#define BRINDLOW_FIRMWARE_HEXFILE_H

#include <QByteArray>
#include <QMap>
#include <QString>

class QIODevice;

// Reads Intel HEX files into runs of contiguous bytes keyed by their start
// address. Strict: the first line it cannot use ends the reading with false
// and one debug line. Runs may neither overlap nor start where another run
// started, since either would shift or truncate an image under a valid CRC.
class HexFile
{
public:
    // The largest image the joined runs may span.
    static constexpr qint64 maxSpan = 8000000;

    // False at the first line that cannot be used; `why` then says which
    // and what is wrong with it, in a sentence for the user.
    static bool parseFile(const QString &fileName, QMap<quint32, QByteArray> &data, QString *why = nullptr);
    static bool parse(QIODevice &device, QMap<quint32, QByteArray> &data, QString *why = nullptr);

    // Joins the runs into one image from the lowest address on, gaps filled
    // with 0xFF; false (nothing allocated) when it would span more than
    // `maxSpan` bytes.
    static bool join(const QMap<quint32, QByteArray> &runs, QByteArray *image);
};

#endif // BRINDLOW_FIRMWARE_HEXFILE_H
