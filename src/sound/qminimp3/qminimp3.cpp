#include "qminimp3.h"

#include "sound/audioclip.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <mpg123.h>

#include <algorithm>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMp3, "brindlow.sound.mp3")

namespace {

// The smallest Layer III frames (8 kbit/s at 8 kHz) carry about 22 samples
// per byte: a length a file announces is believed only up to this.
constexpr qint64 maxSamplesPerByte = 24;

// The decoder reads through the opened file, never past the size limit, so
// a file that grows after it was measured is not read beyond it.
struct CappedReader
{
    QFile file;
    qint64 left = QMiniMp3::maxFileBytes;

    static ssize_t read(void *handle, void *buffer, size_t bytes)
    {
        auto *self = static_cast<CappedReader *>(handle);
        const qint64 want = std::min<qint64>(qint64(bytes), self->left);
        if (want <= 0)
            return 0;
        const qint64 got = self->file.read(static_cast<char *>(buffer), want);
        if (got > 0)
            self->left -= got;
        return ssize_t(got);
    }

    static off_t seek(void *handle, off_t offset, int whence)
    {
        auto *self = static_cast<CappedReader *>(handle);
        qint64 target = offset;
        if (whence == SEEK_CUR)
            target += self->file.pos();
        else if (whence == SEEK_END)
            target += self->file.size();
        if (target < 0 || target > QMiniMp3::maxFileBytes || !self->file.seek(target))
            return -1;
        self->left = QMiniMp3::maxFileBytes - target;
        return off_t(target);
    }
};

struct HandleDeleter
{
    void operator()(mpg123_handle *h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

struct Decoded
{
    int rate = -1; // -1 when the file did not open, 0 when no frame was found
    bool cut = false;
};

// Decodes frame by frame and hands each sample of the first channel to
// `keep`, up to the samples of `keepSeconds` at the file's rate: the rest
// is not decoded. `reserve` is told the announced length, once it is known.
template<typename Keep, typename Reserve>
Decoded decode(const QString &path, double keepSeconds, Keep keep, Reserve reserve)
{
    Decoded result;
    const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    CappedReader reader;
    reader.file.setFileName(local);
    if (!reader.file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMp3) << "Could not open MP3 file";
        return result;
    }
    if (!local.right(3).toLower().endsWith(QLatin1String("mp3"))) {
        qCWarning(lcMp3) << "Invalid file ending";
        return result;
    }
    const qint64 size = reader.file.size();
    if (size > QMiniMp3::maxFileBytes) {
        qCWarning(lcMp3) << "Too large file";
        return result;
    }

    result.rate = 0;
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> mh(mpg123_new(nullptr, &err));
    if (!mh) {
        qCWarning(lcMp3) << "No MP3 decoder:" << mpg123_plain_strerror(err);
        return result;
    }
    // Only the first channel is kept, so only the first is synthesised.
    mpg123_param(mh.get(), MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_MONO_LEFT, 0);
    mpg123_format_none(mh.get());
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_replace_reader_handle(mh.get(), &CappedReader::read, &CappedReader::seek, nullptr) !=
            MPG123_OK ||
        mpg123_open_handle(mh.get(), &reader) != MPG123_OK)
        return result;

    int rate = 0;
    int channels = 0;
    qint64 room = -1; // samples still to keep, once the rate is known
    while (!result.cut) {
        off_t frame = 0;
        unsigned char *audio = nullptr;
        size_t bytes = 0;
        const int res = mpg123_decode_frame(mh.get(), &frame, &audio, &bytes);
        if (res == MPG123_NEW_FORMAT) {
            long r = 0;
            int enc = 0;
            mpg123_getformat(mh.get(), &r, &channels, &enc);
            rate = int(r);
            if (room < 0) {
                room = AudioClip::samplesToKeep(rate, keepSeconds);
                const off_t announced = mpg123_length(mh.get());
                if (announced > 0)
                    reserve(std::min({qint64(announced) + 2304, size * maxSamplesPerByte, room}));
            }
            continue;
        }
        if (res != MPG123_OK)
            break; // the end, or a stream the decoder gives up on
        if (channels < 1)
            continue; // no channel, no sample
        const auto *samples = reinterpret_cast<const float *>(audio);
        const size_t count = bytes / sizeof(float);
        for (size_t i = 0; i < count; i += size_t(channels)) {
            if (room <= 0) {
                result.cut = true;
                break;
            }
            keep(samples[i]);
            --room;
        }
    }
    result.rate = rate;
    return result;
}

// Gives back room only when an announced length was far off: squeezing
// copies the samples, which would double the peak for a few kilobytes.
template<typename T> void trimSpare(QList<T> &list)
{
    if (list.capacity() - list.size() > list.size() / 8 + 4096)
        list.squeeze();
}

} // namespace

QMiniMp3::QMiniMp3(QObject *parent)
    : QObject(parent)
{
}

MiniMp3Dec QMiniMp3::decodeFileMono(const QString &path)
{
    MiniMp3Dec dec;
    const Decoded decoded = decode(
        path, 0, [&dec](float s) { dec.samples.append(qreal(s)); },
        [&dec](qint64 n) { dec.samples.reserve(n); });
    if (decoded.cut)
        qCInfo(lcMp3) << "MP3 file cut after an hour:" << path;
    dec.fSamp = decoded.rate;
    if (dec.fSamp <= 0)
        dec.samples.clear();
    trimSpare(dec.samples);
    return dec;
}

int QMiniMp3::decodeFirstChannel(const QString &path, QList<float> *samples, double keepSeconds, bool *cut)
{
    samples->clear();
    const Decoded decoded = decode(
        path, keepSeconds, [samples](float s) { samples->append(s); },
        [samples](qint64 n) { samples->reserve(n); });
    const int rate = decoded.rate;
    if (cut)
        *cut = rate > 0 && decoded.cut;
    if (rate <= 0)
        samples->clear();
    trimSpare(*samples);
    return rate;
}
