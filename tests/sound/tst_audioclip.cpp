// Sound clips: WAV files read chunk by chunk into mono samples, MP3 files
// made by lame decoded through the MP3 reader, and the conditioning into
// signed 8-bit motor samples, beside an independent numpy rendering.
#include "wavbuilder.h"

#include "sound/audioclip.h"
#include "sound/qminimp3/qminimp3.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace wav;

namespace {

// Packs each float's bit pattern as a 32-bit word, so NaN and infinity arrive unchanged. It fills
// both the float WAV fixtures and the raw sample file handed to the Python reference.
QByteArray f32(const QList<float> &values)
{
    QByteArray b;
    for (float v : values) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        b += le32(bits);
    }
    return b;
}

// The strongest frequency between 200 and 5000 Hz, in steps of 50 Hz.
double dominantHz(const QList<double> &samples, int rate)
{
    double best = 0, bestHz = 0;
    for (double hz = 200; hz <= 5000; hz += 50) {
        // Correlates the samples with a cosine and a sine of the same frequency. The sum of the
        // two squares does not depend on the phase at which the tone starts.
        double re = 0, im = 0;
        for (qsizetype i = 0; i < samples.size(); ++i) {
            const double w = 2 * M_PI * hz * double(i) / rate;
            re += samples.at(i) * std::cos(w);
            im += samples.at(i) * std::sin(w);
        }
        const double m = re * re + im * im;
        // The strict comparison lets the lower frequency win a tie, and leaves the result at 0 for
        // empty or silent input.
        if (m > best) {
            best = m;
            bestHz = hz;
        }
    }
    return bestHz;
}

} // namespace

// Runs the WAV parser, the file loader, the MP3 reader and the conditioning on fixtures made on
// the spot. The tests share one temporary folder, which is removed with the object, so a file
// written under a name already used replaces the earlier one.
class TestAudioClip : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;

    // Returns the path, or an empty string if the file could not be opened or written in full. The
    // file is closed on return, so its bytes are flushed before a test reads it.
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = mDir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return {};
        return path;
    }

    // One second of a 1 kHz sine, 44.1 kHz stereo, through lame.
    QString lameClip(const QString &name)
    {
        const QString in = write(QStringLiteral("sine.wav"), sine16(44100, 1.0, 1000, 2));
        const QString out = mDir.filePath(name);
        QProcess lame;
        lame.start(QStringLiteral("lame"), {"--quiet", "-b", "128", in, out});
        // waitForFinished() also returns false when lame cannot be started, so a machine without
        // it yields an empty path, which the tests check for.
        if (!lame.waitForFinished(30000) || lame.exitCode() != 0)
            return {};
        return out;
    }

private Q_SLOTS:
    // Each row gives a whole file with the samples, rate and error expected from it. A row that
    // fails after its format chunk was read still expects that chunk's rate; one that fails
    // earlier expects 0.
    void parseWav_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("error");

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const QString noFormat = "The WAV file has no format before its data.";
        const QString noData = "The WAV file has no data.";

        // Channels are averaged into one: 16384 and -16384 cancel to 0, and two of 32767 stay
        // 32767, divided by 32768.
        QTest::newRow("16-bit stereo")
            << riff(fmt(1, 2, 8000, 16) + chunk("data", pcm16({16384, -16384, 32767, 32767})))
            << QList<float>{0.0f, 32767.0f / 32768.0f} << 8000 << QString();
        // 8-bit samples are unsigned around 128: 0 gives -1, 255 gives 127 / 128 = 0.9921875 and
        // 128 gives 0.
        QTest::newRow("8-bit") << riff(fmt(1, 1, 8000, 8) + chunk("data", QByteArray("\x00\xff\x80", 3)))
                               << QList<float>{-1.0f, 0.9921875f, 0.0f} << 8000 << QString();
        // Three bytes a sample, low byte first: 0x800000 is the most negative value, -1, and
        // 0x400000 is half of full scale.
        QTest::newRow("24-bit") << riff(fmt(1, 1, 22050, 24) +
                                        chunk("data", QByteArray("\x00\x00\x80\x00\x00\x40", 6)))
                                << QList<float>{-1.0f, 0.5f} << 22050 << QString();
        QTest::newRow("32-bit PCM") << riff(fmt(1, 1, 48000, 32) +
                                            chunk("data", le32(1u << 30) + le32(0x80000000u)))
                                    << QList<float>{0.5f, -1.0f} << 48000 << QString();
        // The -3.5 also shows that float samples beyond full scale are not clamped at this stage.
        QTest::newRow("float as stored, non-finite as 0")
            << riff(fmt(3, 1, 16000, 32) + chunk("data", f32({0.25f, -3.5f, nan, inf})))
            << QList<float>{0.25f, -3.5f, 0.0f, 0.0f} << 16000 << QString();
        // Format 0xFFFE means that the real format stands further on in the chunk. The last
        // argument supplies it: 1 for PCM here, 3 for float in the next row.
        QTest::newRow("extensible PCM") << riff(fmt(0xFFFE, 1, 8000, 16, 1) + chunk("data", pcm16({-32768})))
                                        << QList<float>{-1.0f} << 8000 << QString();
        QTest::newRow("extensible float") << riff(fmt(0xFFFE, 1, 8000, 32, 3) + chunk("data", f32({0.75f})))
                                          << QList<float>{0.75f} << 8000 << QString();
        // A chunk of three bytes is followed by a pad byte that its size does not count. A reader
        // that forgot the pad would look for the data chunk one byte early.
        QTest::newRow("odd LIST padded")
            << riff(fmt(1, 1, 8000, 16) + chunk("LIST", "abc") + chunk("data", pcm16({8192})))
            << QList<float>{0.25f} << 8000 << QString();
        // Read by the second format, the single byte 0xc0 is (192 - 128) / 128 = 0.5 at 11025 Hz.
        // By the first it would be less than one sample.
        QTest::newRow("later fmt overrides")
            << riff(fmt(1, 1, 8000, 16) + fmt(1, 1, 11025, 8) + chunk("data", "\xc0")) << QList<float>{0.5f}
            << 11025 << QString();
        // A stereo 16-bit frame takes four bytes, so six bytes hold one frame and two left over.
        QTest::newRow("spare bytes ignored") << riff(fmt(1, 2, 8000, 16) + chunk("data", pcm16({0, 0, 5})))
                                             << QList<float>{0.0f} << 8000 << QString();
        // Data too short for a single frame gives no samples but is not an error, unlike a missing
        // data chunk.
        QTest::newRow("shorter than a frame")
            << riff(fmt(1, 2, 8000, 16) + chunk("data", pcm16({5}))) << QList<float>{} << 8000 << QString();
        QTest::newRow("data before fmt")
            << riff(chunk("data", pcm16({1})) + fmt(1, 1, 8000, 16)) << QList<float>{} << 0 << noFormat;
        QTest::newRow("float 64") << riff(fmt(3, 1, 8000, 64) + chunk("data", QByteArray(8, '\0')))
                                  << QList<float>{} << 8000
                                  << QString("WAV format 3 with 64 bits is not read; save it as 16-bit PCM.");
        QTest::newRow("PCM 12") << riff(fmt(1, 1, 8000, 12) + chunk("data", QByteArray(2, '\0')))
                                << QList<float>{} << 8000
                                << QString("WAV format 1 with 12 bits is not read; save it as 16-bit PCM.");
        QTest::newRow("not WAVE") << riff(fmt(1, 1, 8000, 16), "AVI ") << QList<float>{} << 0
                                  << QString("Not a WAV file.");
        // Eleven bytes are one short of the RIFF header with its form type. The explicit size
        // keeps the zeros inside the string.
        QTest::newRow("too short") << QByteArray("RIFF\0\0\0\0WAV", 11) << QList<float>{} << 0
                                   << QString("Not a WAV file.");
        // The chunk claims six bytes while four follow. It is turned down as a whole instead of
        // being read up to the end of the file.
        QTest::newRow("data past the end") << riff(fmt(1, 1, 8000, 16) + chunk("data", pcm16({1, 2}), 6))
                                           << QList<float>{} << 8000 << noData;
        // Added to a 32-bit position this size would wrap round and step backwards; the search for
        // data must simply end here.
        QTest::newRow("huge chunk size") << riff(fmt(1, 1, 8000, 16) + chunk("junk", "ab", 0xFFFFFFFF))
                                         << QList<float>{} << 8000 << noData;
        QTest::newRow("no data chunk") << riff(fmt(1, 1, 8000, 16)) << QList<float>{} << 8000 << noData;
    }

    void parseWav()
    {
        QFETCH(QByteArray, data);
        QFETCH(QList<float>, samples);
        QFETCH(int, rate);
        QFETCH(QString, error);
        int gotRate = 0;
        QString gotError;
        QCOMPARE(AudioClip::parseWav(data, &gotRate, &gotError), samples);
        QCOMPARE(gotRate, rate);
        QCOMPARE(gotError, error);
    }

    void prepareLengthsAndLevels()
    {
        QList<float> sine;
        for (int i = 0; i < 48000; ++i)
            sine << float(std::sin(2 * M_PI * 440 * i / 48000.0));
        // One second at 48 kHz becomes 12000 samples at 12 kHz. The arguments after the two rates
        // are the limit in seconds, the high-pass in Hz and the compression, where a limit of 0
        // sets none.
        const QByteArray full = AudioClip::prepare(sine, 48000, 12000, 0, 120, 0);
        QCOMPARE(full.size(), 12000);
        int peak = 0;
        // Whether plain char is signed depends on the platform, so each byte goes through qint8
        // before its size is taken.
        for (char c : full)
            peak = std::max(peak, std::abs(int(qint8(c))));
        QCOMPARE(peak, 127);
        QCOMPARE(AudioClip::prepare(sine, 48000, 12000, 0.5, 120, 0).size(), 6000);
        // Raising the rate repeats samples.
        QCOMPARE(AudioClip::prepare(sine.mid(0, 8000), 8000, 16000, 0, 120, 0).size(), 16000);

        // Unusable rates or nothing to play.
        QVERIFY(AudioClip::prepare(sine, 0, 12000, 0, 120, 0).isEmpty());
        QVERIFY(AudioClip::prepare(sine, 48000, -1, 0, 120, 0).isEmpty());
        QVERIFY(AudioClip::prepare({}, 48000, 12000, 0, 120, 0).isEmpty());

        // A constant level is taken away by the high-pass: silence stays silent.
        for (float level : {0.0f, 0.3f, -1.0f}) {
            // With the level gone there is no peak left to scale to, even with the compression at
            // 3. The output must be zeros of the full length, not the result of a division by
            // zero.
            const QByteArray flat = AudioClip::prepare(QList<float>(5000, level), 8000, 8000, 0, 120, 3);
            QCOMPARE(flat, QByteArray(5000, '\0'));
        }
    }

    void prepareSoftClipsRelativeToThePeak()
    {
        // Two clicks far apart, the second at half the first: after the
        // filters each peaks at its own sample, the second at half the first.
        QList<float> clicks(10000, 0.0f);
        clicks[1000] = 1.0f;
        clicks[6000] = 0.5f;
        // Equal input and output rates keep every click at its own index, so the output can be
        // checked at 1000 and 6000 directly.
        const QByteArray linear = AudioClip::prepare(clicks, 48000, 48000, 0, 120, 0);
        QCOMPARE(int(qint8(linear.at(1000))), 127);
        // Compression 3 maps a sample x, relative to the peak, to 127 tanh(3x) / tanh(3). The peak
        // stays at 127 while the quieter click is lifted from about 64.
        const QByteArray soft = AudioClip::prepare(clicks, 48000, 48000, 0, 120, 3);
        QCOMPARE(int(qint8(soft.at(1000))), 127);
        QCOMPARE(int(qint8(soft.at(6000))), 116); // 127 tanh(1.5) / tanh(3) = 115.53
    }

    void prepareKeepsOutsideValuesFromTheMotor()
    {
        // Non-finite input counts as 0; huge values do not overflow to junk.
        QList<float> sine;
        for (int i = 0; i < 4000; ++i)
            sine << float(std::sin(2 * M_PI * 300 * i / 8000.0));
        QList<float> broken = sine;
        broken[100] = std::numeric_limits<float>::quiet_NaN();
        broken[200] = std::numeric_limits<float>::infinity();
        QList<float> zeroed = sine;
        zeroed[100] = 0;
        zeroed[200] = 0;
        // The outputs are compared whole, so a bad value that spread to its neighbours through the
        // filters would show as well.
        QCOMPARE(AudioClip::prepare(broken, 8000, 8000, 0, 120, 0),
                 AudioClip::prepare(zeroed, 8000, 8000, 0, 120, 0));
        QList<float> huge(1000, 0.0f);
        // These are close to the largest float, about 3.4e38, and the step between the two
        // neighbours, 6e38, no longer fits in one.
        huge[10] = 3e38f;
        huge[11] = -3e38f;
        const QByteArray out = AudioClip::prepare(huge, 8000, 8000, 0, 120, 0);
        QCOMPARE(out.size(), 1000);

        // A clip claiming 1 Hz asks for an hour at most.
        const QByteArray capped = AudioClip::prepare(QList<float>(5000, 0.1f), 1, 4000, 0, 120, 0);
        // 5000 samples at 1 Hz would last 5000 s; the cap of 3600 s at 4000 Hz leaves 14.4 million
        // output samples.
        QCOMPARE(capped.size(), qsizetype(3600) * 4000);
    }

    // The first row divides the rate by exactly 4. The other two have a ratio of 2.75625, so their
    // output samples fall between input samples.
    void prepareMatchesNumpy_data()
    {
        QTest::addColumn<int>("inRate");
        QTest::addColumn<int>("outRate");
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("highpass");
        QTest::addColumn<double>("compress");
        QTest::newRow("48k to 12k") << 48000 << 12000 << 0.0 << 120.0 << 0.0;
        QTest::newRow("44.1k to 16k, soft") << 44100 << 16000 << 0.0 << 300.0 << 2.5;
        QTest::newRow("22.05k to 8k, limited") << 22050 << 8000 << 0.1 << 50.0 << 0.0;
    }

    void prepareMatchesNumpy()
    {
        QFETCH(int, inRate);
        QFETCH(int, outRate);
        QFETCH(double, limit);
        QFETCH(double, highpass);
        QFETCH(double, compress);
        QList<float> sine;
        // A quarter of a second of 1 kHz. The constant 0.2 gives the high-pass something to
        // remove.
        for (int i = 0; i < inRate / 4; ++i)
            sine << float(0.7 * std::sin(2 * M_PI * 1000 * i / inRate) + 0.2);
        // The samples travel as raw floats, so both renderings start from identical bits.
        const QString in = write(QStringLiteral("sine.f32"), f32(sine));
        // BRINDLOW_SOURCE_DIR has to be set in the environment; without it the path would start at
        // the root and Python would exit with an error.
        const QString script =
            qEnvironmentVariable("BRINDLOW_SOURCE_DIR") + "/tests/sound/audioclip_reference.py";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, in, QString::number(inRate), QString::number(outRate), QString::number(limit),
                      QString::number(highpass), QString::number(compress)});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QByteArray reference = python.readAllStandardOutput();
        const QByteArray ours = AudioClip::prepare(sine, inRate, outRate, limit, highpass, compress);
        QCOMPARE(ours.size(), reference.size());
        // Two empty outputs would pass the size check and the loop below, so emptiness is ruled
        // out here.
        QVERIFY(!ours.isEmpty());
        for (qsizetype i = 0; i < ours.size(); ++i) {
            // The two renderings may differ by one step of 8 bits, which leaves room for rounding.
            const int d = std::abs(int(qint8(ours.at(i))) - int(qint8(reference.at(i))));
            QVERIFY2(d <= 1, qPrintable(QString("sample %1: %2 vs %3")
                                            .arg(i)
                                            .arg(int(qint8(ours.at(i))))
                                            .arg(int(qint8(reference.at(i))))));
        }
    }

    void mp3FromLame()
    {
        const QString path = lameClip(QStringLiteral("tone.mp3"));
        QVERIFY2(!path.isEmpty(), "lame did not make the fixture");
        QMiniMp3 mp3;
        const MiniMp3Dec dec = mp3.decodeFileMono(path);
        QCOMPARE(dec.fSamp, 44100);
        // MP3 holds whole frames of 1152 samples and the encoder adds a delay, so the length can
        // only be near the original 44100.
        QVERIFY2(std::abs(dec.samples.size() - 44100) < 1200,
                 qPrintable(QString::number(dec.samples.size())));
        // Leaves out the first 0.1 s, where the encoder's delay lies, and measures 0.2 s. That
        // window holds whole cycles of each 50 Hz step, so the neighbouring steps pick up almost
        // nothing of the tone.
        QCOMPARE(dominantHz(dec.samples.mid(4410, 8820), 44100), 1000.0);
    }

    void loadTellsWavFromMp3ByTheFirstBytes()
    {
        const QString upper = lameClip(QStringLiteral("clip.MP3"));
        QVERIFY(!upper.isEmpty());
        int rate = 0;
        QString error;
        const QList<float> samples = AudioClip::load(upper, &rate, &error);
        QCOMPARE(rate, 44100);
        QVERIFY(samples.size() > 40000);
        QVERIFY(error.isEmpty());

        // The same bytes under another ending are not decoded.
        const QString ogg = mDir.filePath(QStringLiteral("clip.ogg"));
        QVERIFY(QFile::copy(upper, ogg));
        // The load above left 44100 here; starting again from 0 shows that a failed load reports
        // no rate.
        rate = 0;
        QVERIFY(AudioClip::load(ogg, &rate, &error).isEmpty());
        QCOMPARE(error, ogg + " is neither a WAV file nor an MP3 this can decode.");
        QCOMPARE(rate, 0);
        // The MP3 reader itself turns the ending down too, with -1 for a file it does not decode.
        QCOMPARE(QMiniMp3().decodeFileMono(ogg).fSamp, -1);

        // RIFF but not WAVE is a broken WAV, not an MP3.
        const QString avi = write(QStringLiteral("movie.mp3"), riff(fmt(1, 1, 8000, 16), "AVI "));
        QVERIFY(AudioClip::load(avi, &rate, &error).isEmpty());
        QCOMPARE(error, QString("Not a WAV file."));

        const QString wavPath = write(QStringLiteral("beep.wav"), sine16(8000, 0.5, 440));
        // The previous message is still in the string, so it is cleared before checking that a
        // good load adds none.
        error.clear();
        QCOMPARE(AudioClip::load(wavPath, &rate, &error).size(), 4000);
        QCOMPARE(rate, 8000);
        QVERIFY(error.isEmpty());

        QVERIFY(AudioClip::load(mDir.filePath("missing.wav"), &rate, &error).isEmpty());
        QCOMPARE(error, "Could not open " + mDir.filePath("missing.wav") + ".");
    }

    // Only what a clip's length limit lets play is decoded, and whether the
    // file held more is said; prepare() makes of the kept samples exactly
    // what it makes of the whole file.
    void clipsAreKeptUpToTheirLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("keepSeconds");
        QTest::addColumn<bool>("cut");
        QTest::newRow("wav, half a second") << "long.wav" << 0.5 << true;
        // 0.3 s at 11025 Hz is 3307.5 samples, so the limit falls between two of them.
        QTest::newRow("wav, an odd rate") << "odd.wav" << 0.3 << true;
        // A limit of exactly the clip's two seconds leaves nothing out, so it does not count as a
        // cut.
        QTest::newRow("wav, its length") << "long.wav" << 2.0 << false;
        QTest::newRow("wav, longer") << "long.wav" << 5.0 << false;
        QTest::newRow("wav, no limit") << "long.wav" << 0.0 << false;
        QTest::newRow("mp3, a quarter") << "tone.mp3" << 0.25 << true;
        QTest::newRow("mp3, longer") << "tone.mp3" << 3.0 << false;
    }
    void clipsAreKeptUpToTheirLimit()
    {
        QFETCH(QString, name);
        QFETCH(double, keepSeconds);
        QFETCH(bool, cut);
        const QString path = name == "long.wav"  ? write(name, sine16(8000, 2.0, 440))
                             : name == "odd.wav" ? write(name, sine16(11025, 1.0, 300, 2))
                                                 : lameClip(name);
        QVERIFY(!path.isEmpty());
        int rate = 0;
        QString error;
        const QList<float> whole = AudioClip::load(path, &rate, &error);
        QVERIFY(!whole.isEmpty());
        // Starts as the opposite of the expected answer, so the check fails if load() does not
        // write it.
        bool said = !cut;
        const QList<float> kept = AudioClip::load(path, &rate, &error, keepSeconds, &said);
        QCOMPARE(said, cut);
        QCOMPARE(kept.size(), cut ? AudioClip::samplesToKeep(rate, keepSeconds) : whole.size());
        QCOMPARE(kept, whole.mid(0, kept.size()));
        if (keepSeconds > 0) {
            for (int outRate : {4000, 12000, 16000}) {
                // The kept samples must reach far enough for the last output sample at each rate,
                // or the ends of the two renderings would differ.
                QCOMPARE(AudioClip::prepare(kept, rate, outRate, keepSeconds, 120, 0),
                         AudioClip::prepare(whole, rate, outRate, keepSeconds, 120, 0));
            }
        }
    }

    // A file longer than an hour, with no limit set: the hour is read into
    // samples and no more (a sparse 8-bit file of 3700 s, 30 MB on disk).
    void noMoreThanAnHourIsRead()
    {
        const qint64 frames = qint64(3700) * 8000;
        // The sizes are written by hand because the samples are not in memory: 4 bytes for WAVE,
        // 24 for the format chunk, 8 for the data chunk's head, then the frames.
        const QByteArray head = "RIFF" + le32(quint32(4 + 24 + 8 + frames)) + "WAVE" + fmt(1, 1, 8000, 8) +
                                "data" + le32(quint32(frames));
        const QString path = write(QStringLiteral("hours.wav"), head);
        QVERIFY(!path.isEmpty());
        {
            QFile f(path);
            // ReadWrite keeps the header just written, where WriteOnly would truncate it. The
            // inner block closes the file before it is loaded.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(head.size() + frames));
        }
        int rate = 0;
        QString error;
        bool cut = false;
        const QList<float> samples = AudioClip::load(path, &rate, &error, 0, &cut);
        QCOMPARE(rate, 8000);
        QVERIFY(cut);
        // The count goes two samples beyond the hour.
        QCOMPARE(samples.size(), qint64(3600) * 8000 + 2);
        // About 28.8 million floats take 115 MB, so a list grown by doubling could hold far more
        // memory than it uses.
        QVERIFY(samples.capacity() <= samples.size() + 1024);
        // The bytes added by resize() read as 0, which is -1 in unsigned 8-bit audio.
        QCOMPARE(samples.last(), -1.0f);
    }

    void tooLargeFilesAreRefusedUnread()
    {
        for (const QString &name : {QStringLiteral("big.mp3"), QStringLiteral("big.wav")}) {
            const QString path = mDir.filePath(name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Both files begin like the real thing, so the refusal must come from the size, one
            // byte over the limit.
            QVERIFY(f.write(name.endsWith("wav") ? riff(fmt(1, 1, 8000, 16)) : QByteArray("ID3")) > 0);
            QVERIFY(f.resize(100000001)); // sparse: nothing is written
            f.close();
            int rate = 0;
            QString error;
            QVERIFY(AudioClip::load(path, &rate, &error).isEmpty());
            QCOMPARE(error, path + " is too large to play (more than 100 MB).");
        }
        const MiniMp3Dec dec = QMiniMp3().decodeFileMono(mDir.filePath("big.mp3"));
        QCOMPARE(dec.fSamp, -1);
        QVERIFY(dec.samples.isEmpty());
    }

    void mp3WithoutFramesDecodesNothing()
    {
        const QString path = write(QStringLiteral("noise.mp3"), QByteArray(2000, '\0'));
        const MiniMp3Dec dec = QMiniMp3().decodeFileMono(path);
        // 0 means that the file was read but held no frame, while -1, as for the missing file
        // below, means it was not decoded at all.
        QCOMPARE(dec.fSamp, 0);
        QVERIFY(dec.samples.isEmpty());
        QCOMPARE(QMiniMp3().decodeFileMono(mDir.filePath("none.mp3")).fSamp, -1);
    }
};

QTEST_GUILESS_MAIN(TestAudioClip)
#include "tst_audioclip.moc"
