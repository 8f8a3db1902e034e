#ifndef BRINDLOW_SOUND_AUDIOCLIP_H
#define BRINDLOW_SOUND_AUDIOCLIP_H

#include <QByteArray>
#include <QList>
#include <QString>

// Sound clips for the motor: a WAV or MP3 file read into mono samples at its
// own rate, and such samples conditioned into the signed 8-bit samples at the
// stream rate that the controller plays. No state.
class AudioClip
{
public:
    // Files larger than this are refused before they are read.
    static constexpr qint64 maxFileBytes = 100000000;
    // A prepared clip holds at most this many seconds.
    static constexpr qint64 maxClipSeconds = 3600;

    // Mono samples of a WAV or MP3 file (WAV when it starts with "RIFF");
    // on success `*rate` holds the clip's rate, on failure the list is empty
    // and `*error` holds the message. Only the first `keepSeconds` are kept
    // (0, or more than an hour: the hour, all that `prepare` ever uses), so
    // a long file never fills the memory; `*cut` (when given) tells whether
    // the file held more.
    static QList<float> load(const QString &path, int *rate, QString *error, double keepSeconds = 0,
                             bool *cut = nullptr);

    // Mono samples of a WAV file held in memory: each frame the mean of its
    // channels, PCM at full scale -1..+1, float as stored (non-finite as 0).
    // `*rate` is written as soon as a format chunk is read. At most
    // `keepSeconds` of them, as `load`.
    static QList<float> parseWav(const QByteArray &data, int *rate, QString *error, double keepSeconds = 0,
                                 bool *cut = nullptr);

    // How many samples at `rate` cover what `prepare` reads of `seconds`
    // (0, or more than an hour: the hour).
    static qint64 samplesToKeep(int rate, double seconds);

    // Conditions samples for the motor: a first-order high-pass applied
    // twice, box-filter resampling to `outRate`, normalising to the peak, an
    // optional tanh soft clip and signed 8-bit scaling (-127..127). At most
    // `limitSeconds` (0: no limit) and never more than an hour.
    static QByteArray prepare(const QList<float> &samples, int inRate, int outRate, double limitSeconds,
                              double highpassHz, double compress);
};

#endif // BRINDLOW_SOUND_AUDIOCLIP_H
