/*
 * Sound files become mono float samples, and those become the bytes the motor plays. load() picks
 * the decoder from the first four bytes: parseWav() walks the chunks of a WAV file and hands its
 * data to readFrames(), while other files go to the MP3 decoder. samplesToKeep() ties the WAV
 * reading to prepare(), so that no more is kept than prepare() can reach. prepare() then filters,
 * resamples, normalises and quantises in that order, since the peak must be measured on the
 * resampled signal.
 */
#include "audioclip.h"

#include "qminimp3/qminimp3.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AudioClip", text);
}

quint16 le16(const char *p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

quint32 le32(const char *p)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // reaches the sign bit of an int.
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16) |
           (quint32(quint8(p[3])) << 24);
}

enum FormatTag : int { TagPcm = 1, TagFloat = 3, TagExtensible = 0xFFFE };

// One sample of the data chunk as a float at full scale.
float sampleAt(const char *p, int tag, int bits)
{
    if (tag == TagFloat) {
        float f;
        // Copied bytewise because a sample in the file buffer need not be aligned for a float.
        std::memcpy(&f, p, sizeof f);
        return std::isfinite(f) ? f : 0.0f;
    }
    switch (bits) {
    case 8:
        // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1 and 255 gives 127/128.
        return float(int(quint8(p[0])) - 128) / 128.0f;
    case 16:
        return float(qint16(le16(p))) / 32768.0f;
    // The three bytes fill the top of a 32-bit word, and the shift back down carries the sign
    // along: FF FF FF becomes -1, not 16777215.
    case 24: {
        const qint32 v =
            qint32(quint32(quint8(p[0])) << 8 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 24) >>
            8;
        return float(v) / 8388608.0f;
    }
    default:
        return float(double(qint32(le32(p))) * (1.0 / 2147483648.0));
    }
}

// The caller must pass at least one channel and whole-byte samples, or the frame size would be
// zero. An incomplete frame at the end is dropped by the division: 10 bytes of 16-bit stereo hold
// 2 frames.
QList<float> readFrames(const char *data, qint64 size, int tag, int bits, int channels, qint64 maxFrames,
                        bool *cut)
{
    const qint64 sampleBytes = bits / 8;
    const qint64 frameBytes = sampleBytes * channels;
    const qint64 frames = std::min(size / frameBytes, maxFrames);
    if (cut)
        *cut = size / frameBytes > maxFrames;
    QList<float> out;
    out.reserve(frames);
    for (qint64 f = 0; f < frames; ++f) {
        const char *frame = data + f * frameBytes;
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += double(sampleAt(frame + c * sampleBytes, tag, bits));
        out.append(channels == 1 ? float(sum) : float(sum / channels));
    }
    return out;
}

} // namespace

qint64 AudioClip::samplesToKeep(int rate, double seconds)
{
    // Zero and negative seconds both select the hour. At 44100 Hz, 2 seconds give 88200 + 2
    // samples.
    const double kept = seconds > 0 ? std::min(seconds, double(maxClipSeconds)) : double(maxClipSeconds);
    // prepare() reads up to (inRate / outRate) x (seconds x outRate) samples,
    // truncated, and one more; two spare for the rounding of either.
    return qint64(std::ceil(kept * std::max(rate, 0))) + 2;
}

QList<float> AudioClip::load(const QString &path, int *rate, QString *error, double keepSeconds, bool *cut)
{
    if (cut)
        *cut = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("Could not open %1.").arg(path);
        return {};
    }
    if (file.size() > maxFileBytes) {
        *error = tr("%1 is too large to play (more than 100 MB).").arg(path);
        return {};
    }
    if (file.peek(4) == QByteArrayLiteral("RIFF")) {
        // Asking for one byte beyond the limit is what reveals a file that has grown.
        const QByteArray data = file.read(maxFileBytes + 1);
        if (data.size() > maxFileBytes) { // grew since it was measured
            *error = tr("%1 is too large to play (more than 100 MB).").arg(path);
            return {};
        }
        return parseWav(data, rate, error, keepSeconds, cut);
    }
    file.close();

    QList<float> samples;
    const int fSamp = QMiniMp3::decodeFirstChannel(path, &samples, keepSeconds, cut);
    if (fSamp > 0 && !samples.isEmpty()) {
        *rate = fSamp;
        return samples;
    }
    *error = tr("%1 is neither a WAV file nor an MP3 this can decode.").arg(path);
    return {};
}

QList<float> AudioClip::parseWav(const QByteArray &data, int *rate, QString *error, double keepSeconds,
                                 bool *cut)
{
    if (cut)
        *cut = false;
    const qint64 size = data.size();
    const char *d = data.constData();
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) {
        *error = tr("Not a WAV file.");
        return {};
    }

    int channels = 0;
    int sampleRate = 0;
    int tag = -1;
    int bits = -1;
    qint64 at = 12;
    // Sizes are 64-bit, so a chunk size near 4 GB cannot wrap; comparing it with what remains
    // keeps every later read of the chunk inside the buffer.
    while (size - at >= 8) {
        const char *header = d + at;
        const qint64 chunkSize = le32(header + 4);
        const qint64 body = at + 8;
        if (chunkSize > size - body)
            break; // runs past the end, a "data" chunk too
        const char *chunk = d + body;
        if (std::memcmp(header, "fmt ", 4) == 0 && chunkSize >= 16) {
            tag = le16(chunk);
            channels = le16(chunk + 2);
            // Read as signed, so a rate of 2^31 or more turns negative and is refused at the data
            // chunk.
            sampleRate = qint32(le32(chunk + 4));
            *rate = sampleRate;
            bits = le16(chunk + 14);
            // The extensible form keeps the actual format tag at the start of its subformat field,
            // at offset 24.
            if (tag == TagExtensible && chunkSize >= 26)
                tag = le16(chunk + 24);
        } else if (std::memcmp(header, "data", 4) == 0) {
            // Samples are read as soon as "data" is met, so the format chunk has to come first.
            if (channels < 1 || sampleRate < 1) {
                *error = tr("The WAV file has no format before its data.");
                return {};
            }
            const bool pcm = tag == TagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool flt = tag == TagFloat && bits == 32;
            if (!pcm && !flt) {
                *error =
                    tr("WAV format %1 with %2 bits is not read; save it as 16-bit PCM.").arg(tag).arg(bits);
                return {};
            }
            return readFrames(chunk, chunkSize, tag, bits, channels, samplesToKeep(sampleRate, keepSeconds),
                              cut);
        }
        // Chunks are padded to an even length: one of 5 bytes is followed by the next header 6
        // bytes on.
        at = body + chunkSize + (chunkSize & 1);
    }
    *error = tr("The WAV file has no data.");
    return {};
}

QByteArray AudioClip::prepare(const QList<float> &samples, int inRate, int outRate, double limitSeconds,
                              double highpassHz, double compress)
{
    if (outRate <= 0 || inRate <= 0 || samples.isEmpty())
        return {};

    const qint64 n = samples.size();
    // Input samples per output sample. From 44100 Hz to 8000 Hz it is 5.5125, so 44100 samples
    // give 8000.
    const double step = double(inRate) / double(outRate);
    qint64 outLen = qint64(double(n) / step);
    if (limitSeconds > 0)
        outLen = std::min<qint64>(outLen, qint64(std::min(limitSeconds, double(maxClipSeconds)) * outRate));
    outLen = std::min<qint64>(outLen, maxClipSeconds * outRate);
    if (outLen <= 0)
        return {};
    // Only the input that the output reaches is filtered.
    const qint64 used = std::min<qint64>(n, std::max<qint64>(qint64(step * double(outLen)) + 1, 1));

    // The high-pass twice, the second pass over the first one's output, both
    // in one sweep.
    const float rc = 1.0f / (float(std::max(highpassHz, 1.0)) * 6.2831855f);
    const float dt = 1.0f / float(inRate);
    // The share of the previous output that each step keeps. For 200 Hz at 44100 Hz it is about
    // 0.972; a higher cut-off lowers it.
    const float a = rc / (dt + rc);
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    std::vector<float> filtered(static_cast<size_t>(used));
    const float *in = samples.constData();
    // Each pass starts with its first input as the previous one, so its
    // first output is 0: the second pass's first input is that 0.
    float x1 = finite(in[0]), y1 = 0.0f; // first pass: previous input, output
    float x2 = 0.0f, y2 = 0.0f;          // second pass
    for (qint64 i = 0; i < used; ++i) {
        const float x = finite(in[i]);
        y1 = a * (y1 + x - x1);
        x1 = x;
        y2 = a * (y2 + y1 - x2);
        x2 = y1;
        filtered[size_t(i)] = y2;
    }

    // Box filter: the mean of the input samples each output sample covers.
    std::vector<float> box(static_cast<size_t>(outLen));
    float peak = 0.0f;
    for (qint64 i = 0; i < outLen; ++i) {
        // With a step of 5.5125 the first output averages inputs 0 to 4 and the second 5 to 10.
        // When the output rate is higher, a window can be empty; it is then widened to one sample,
        // which repeats inputs and keeps the division below from being by zero.
        const qint64 begin = std::min<qint64>(qint64(step * double(i)), used - 1);
        qint64 end = std::min<qint64>(used, qint64(step * double(i + 1)));
        if (end <= begin)
            end = begin + 1;
        double sum = 0;
        for (qint64 k = begin; k < end; ++k)
            sum += filtered[size_t(k)];
        const float v = finite(float(sum / double(end - begin)));
        box[size_t(i)] = v;
        peak = std::max(peak, std::fabs(v));
    }
    // The swap releases the filter's memory before the output is allocated; clear() would keep the
    // capacity.
    std::vector<float>().swap(filtered);

    // A peak of 0.25 gives a gain of 4. A practically silent clip gets 0, so rounding residue is
    // not blown up to full scale.
    const float gain = peak > 1e-6f ? 1.0f / peak : 0.0f;
    const bool soft = compress > 0.01;
    const float k = float(compress);
    // Dividing by tanh(k) keeps full scale at 1 while quieter parts rise: with k = 2, a sample of
    // 0.5 becomes about 0.79, which is stored as 100.
    const float norm = soft ? std::tanh(k) : 1.0f;
    QByteArray out(outLen, Qt::Uninitialized);
    char *o = out.data();
    for (qint64 i = 0; i < outLen; ++i) {
        float v = box[size_t(i)] * gain;
        if (soft)
            v = std::tanh(v * k) / norm;
        v = finite(v) * 127.0f;
        // The clamp comes before the narrowing, so the value fits a signed byte and -128 never
        // occurs.
        const long r = std::lround(std::clamp(v, -127.0f, 127.0f));
        o[i] = char(qint8(r));
    }
    return out;
}
