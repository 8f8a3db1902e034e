#ifndef BRINDLOW_SOUND_QMINIMP3_H
#define BRINDLOW_SOUND_QMINIMP3_H

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// The first channel of a decoded MP3 file and its sample rate: `fSamp` is -1
// when the file was not decoded, 0 when the decoder found no frame.
struct MiniMp3Dec
{
    Q_GADGET
    Q_PROPERTY(QList<qreal> samples MEMBER samples)
    Q_PROPERTY(int fSamp MEMBER fSamp)

public:
    QList<qreal> samples;
    int fSamp = -1;
};
Q_DECLARE_METATYPE(MiniMp3Dec)

// Decodes MPEG-1/2 Layer III files into the samples of their first channel.
class QMiniMp3 : public QObject
{
    Q_OBJECT

public:
    // Larger files are refused before they are read.
    static constexpr qint64 maxFileBytes = 100000000;

    explicit QMiniMp3(QObject *parent = nullptr);

    // The file's first channel, its first hour at most; `path` must end with
    // "mp3" in any case.
    Q_INVOKABLE MiniMp3Dec decodeFileMono(const QString &path);

    // The same in single precision, for callers that keep floats: the
    // samples go to `samples`; returns the rate as `fSamp` above. Decoding
    // stops after `keepSeconds` (AudioClip::samplesToKeep); `*cut` (when
    // given) tells whether the file held more.
    static int decodeFirstChannel(const QString &path, QList<float> *samples, double keepSeconds = 0,
                                  bool *cut = nullptr);
};

#endif // BRINDLOW_SOUND_QMINIMP3_H
