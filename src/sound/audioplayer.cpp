/*
 * A sound file is streamed to the controller, or written out as a clip file, in stages driven by
 * events. playFile() decodes the file and asks for the motor configuration; its arrival runs
 * prepare(), which conditions the samples and either writes the export or sends the start request.
 * From then on each controller reply enters onStatus(), which pumps more packets against the free
 * slots it reports, while a timer polls for status and notices silence. finish() and fail() both
 * end a run and raise mRun, by which a prepare() still waiting on its worker sees that it has been
 * overtaken.
 */
#include "audioplayer.h"

#include "audioclip.h"
#include "motorsound.h"
#include "offthread.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "config/configutility.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAudioPlayer, "brindlow.sound.audio")

namespace {

qint64 steadyNowMs()
{
    // Started by the first call, so only differences between readings mean anything.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QString localPath(const QString &pathOrUrl)
{
    const QUrl url(pathOrUrl);
    return url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
}

// Below this many input samples the work is quicker than a thread.
constexpr qsizetype offThreadSamples = 200000;

} // namespace

AudioPlayer::AudioPlayer(QObject *parent)
    : QObject(parent)
    , mStatusTimer(this)
    , mConfigTimer(this)
    , mNow(&steadyNowMs)
{
    mStatusTimer.setObjectName(QStringLiteral("statusTimer"));
    mStatusTimer.setInterval(statusIntervalMs);
    mStatusTimer.setTimerType(Qt::PreciseTimer);
    connect(&mStatusTimer, &QTimer::timeout, this, &AudioPlayer::onStatusTimer);
    mConfigTimer.setObjectName(QStringLiteral("configTimer"));
    mConfigTimer.setSingleShot(true);
    mConfigTimer.setInterval(configTimeoutMs);
    mConfigTimer.setTimerType(Qt::PreciseTimer);
    connect(&mConfigTimer, &QTimer::timeout, this, &AudioPlayer::onConfigTimeout);
}

AudioPlayer::~AudioPlayer()
{
    dropConnections();
}

RuxoInterface *AudioPlayer::ruxo() const
{
    return mRuxo.data();
}

void AudioPlayer::setRuxo(RuxoInterface *ruxo)
{
    mRuxo = ruxo;
}

void AudioPlayer::setCurrentA(double a)
{
    mCurrentA = std::clamp(a, 0.1, 60.0);
}

void AudioPlayer::setMaxVolts(double v)
{
    mMaxVolts = std::clamp(v, 0.1, 24.0);
}

void AudioPlayer::setRate(int hz)
{
    mRate = std::clamp(hz, 4000, 16000);
}

void AudioPlayer::setLimitSeconds(double s)
{
    // Negative limits become 0, which leaves just the hour that AudioClip imposes.
    mLimitSeconds = std::max(s, 0.0);
}

void AudioPlayer::setHighpassHz(double hz)
{
    mHighpassHz = std::clamp(hz, 50.0, 2000.0);
}

void AudioPlayer::setCompress(double k)
{
    mCompress = std::clamp(k, 0.0, 10.0);
}

void AudioPlayer::setSmooth(bool on)
{
    mSmooth = on;
}

void AudioPlayer::setClock(std::function<qint64()> nowMs)
{
    // An empty function restores the built-in clock, so mNow can be called without a test.
    mNow = nowMs ? std::move(nowMs) : std::function<qint64()>(&steadyNowMs);
}

QByteArray AudioPlayer::startPayload(int rate, double volts, bool smooth)
{
    VByteArray vb;
    vb.vbAppendDouble32Auto(rate);
    vb.vbAppendDouble32Auto(volts);
    vb.vbAppendUint8(smooth ? 1 : 0);
    return vb;
}

QByteArray AudioPlayer::clipFile(int rate, double volts, bool smooth, const QByteArray &samples)
{
    const QByteArray start = startPayload(rate, volts, smooth);
    VByteArray vb;
    vb.append(clipMagic, 4);
    vb.vbAppendUint8(1);
    // The stored length also counts the command and subcommand bytes that follow: a 9-byte payload
    // is recorded as 11. The request is embedded as it would be sent, using the same
    // startPayload() as live playback.
    vb.vbAppendUint8(quint8(2 + start.size())); // the start request's length
    vb.vbAppendUint8(COMM_AUDIO_STREAM);
    vb.vbAppendUint8(StreamStart);
    vb.append(start);
    vb.vbAppendUint32(quint32(rate));
    vb.append(samples);
    return vb;
}

bool AudioPlayer::connected() const
{
    return mRuxo && mRuxo->isPortConnected();
}

void AudioPlayer::setPlaying(bool playing)
{
    if (mPlaying == playing)
        return;
    mPlaying = playing;
    Q_EMIT playingChanged();
}

void AudioPlayer::dropConnections()
{
    QObject::disconnect(mConfigConnection);
    QObject::disconnect(mReplyConnection);
}

void AudioPlayer::send(int sub, const QByteArray &payload)
{
    // Uses the session without testing it, so a caller must know that there is one.
    mRuxo->commands()->audioStream(sub, payload);
}

bool AudioPlayer::playFile(const QString &path)
{
    // Blocks a second load while the worker below is still filling the local results of the first.
    if (mLoading) {
        qCDebug(lcAudioPlayer) << "a sound file is still being read; not starting another";
        return false;
    }
    const QString local = localPath(path);
    QList<float> samples;
    int rate = 0;
    QString loadError;
    bool cut = false;
    {
        // The player may be destroyed during the wait. After that no member may be touched, not
        // even mLoading, hence the return straight after the test.
        QPointer<AudioPlayer> self(this);
        mLoading = true;
        // Only what the length limit lets play is decoded.
        const double keep = mLimitSeconds;
        runOffGuiThread([&] { samples = AudioClip::load(local, &rate, &loadError, keep, &cut); });
        if (!self)
            return false;
        mLoading = false;
    }
    if (samples.isEmpty()) {
        Q_EMIT error(loadError.isEmpty() ? tr("%1 has no sound in it.").arg(local) : loadError);
        return false;
    }

    // Whatever streamed before is not pumped while the new clip waits for
    // the motor configuration.
    ++mRun;
    mStatusTimer.stop();
    mConfigTimer.stop();
    dropConnections();
    mLastReplyMs = -1;
    mPlayStartMs = -1;
    mStarted = false;

    mName = QFileInfo(local).fileName();
    mDecoded = std::move(samples);
    mDecodedRate = rate;
    mDecodedCut = cut;
    // Tested after the old run has been torn down, so fail() reports on a player that is already
    // reset.
    if (!connected()) {
        mDecoded.clear();
        fail(tr("Not connected."));
        return false;
    }
    setPlaying(true);
    // Connected before the request goes out, so the answer cannot be missed. The handler
    // disconnects itself first: otherwise any later update of the configuration would prepare the
    // clip again.
    mConfigConnection = connect(mRuxo->mcConfig(), &ConfigParams::updated, this, [this] {
        QObject::disconnect(mConfigConnection);
        mConfigTimer.stop();
        prepare();
    });
    mConfigTimer.start(configTimeoutMs);
    mRuxo->commands()->getMcconf();
    return true;
}

bool AudioPlayer::exportFile(const QString &path, const QString &out)
{
    // prepare() writes a file instead of streaming when this path is set, so it has to be in place
    // before playFile() starts the sequence. An export needs a connected controller too, as its
    // voltage comes from the motor's values.
    mExportPath = localPath(out);
    const bool ok = playFile(path);
    if (!ok)
        mExportPath.clear();
    return ok;
}

void AudioPlayer::onConfigTimeout()
{
    // fail() drops the configuration connection as well, so an answer that arrives late starts
    // nothing.
    fail(tr("Could not read the motor configuration."));
}

void AudioPlayer::prepare()
{
    if (!connected()) {
        fail(tr("Not connected."));
        return;
    }
    ConfigParams *mc = mRuxo->mcConfig();
    const double r = mc->getParamDouble(QStringLiteral("foc_motor_r"));
    const double l = mc->getParamDouble(QStringLiteral("foc_motor_l"));
    QString motorError;
    if (!MotorSound::checkMotor(r, l, &motorError)) {
        mDecoded.clear();
        fail(motorError);
        return;
    }

    // Taken out of the member, so the large decoded buffer is freed when this function returns.
    const QList<float> decoded = std::move(mDecoded);
    mDecoded.clear();
    // Fixed once here, so that the samples, the summary and the start request agree even if
    // setRate() is called during the wait.
    const int rate = mRate;
    auto condition = [&] {
        mPrepared = AudioClip::prepare(decoded, mDecodedRate, rate, mLimitSeconds, mHighpassHz, mCompress);
    };
    if (decoded.size() < offThreadSamples) {
        condition();
    } else {
        QPointer<AudioPlayer> self(this);
        const quint64 run = mRun;
        QByteArray prepared;
        // The worker gets copies of the settings, because the setters may change the members while
        // it runs.
        const int inRate = mDecodedRate;
        const double limit = mLimitSeconds, highpass = mHighpassHz, compress = mCompress;
        runOffGuiThread(
            [&] { prepared = AudioClip::prepare(decoded, inRate, rate, limit, highpass, compress); });
        // If run 4 was waiting and stop() made the counter 5, the result is discarded instead of
        // starting a stream that nobody wants.
        if (!self || mRun != run)
            return; // stopped, failed or started over meanwhile
        mPrepared = prepared;
    }

    const double volts = MotorSound::toneVoltage(1000, r, l, mCurrentA, mMaxVolts);
    mSummary = tr("%1: %2 s at %3 Hz, %4 A (%5 V)%6%7")
                   .arg(mName, QString::number(double(mPrepared.size()) / rate, 'f', 1),
                        QString::number(rate), QString::number(mCurrentA, 'f', 1),
                        QString::number(volts, 'f', 2), mSmooth ? tr(", smoothed") : QString(),
                        mDecodedCut ? tr(", cut from a longer file") : QString());

    mSent = 0;
    mPending = 0;
    mUnderruns = 0;
    mDropped = 0;
    // -1 means that no reply has yet come in after the last packet was sent; until then finish()
    // reports the running count.
    mEndUnderruns = -1;
    mStarted = false;

    if (!mExportPath.isEmpty()) {
        const QString out = mExportPath;
        // Cleared before the write, so the next playFile() streams again whatever the outcome.
        mExportPath.clear();
        // The rider sees the file's name: where it is staged is ours.
        const QString name = QFileInfo(out).fileName();
        if (!ConfigUtility::writeFileAtomically(out, clipFile(rate, volts, mSmooth, mPrepared))) {
            qCWarning(lcAudioPlayer) << "Could not write" << out;
            fail(tr("Could not write %1.").arg(name));
            return;
        }
        mSummary = tr("Wrote %1: %2").arg(name, mSummary);
        setPlaying(false);
        Q_EMIT finished(0);
        return;
    }

    QObject::disconnect(mReplyConnection);
    mReplyConnection = connect(mRuxo->commands(), &Commands::audioStreamRx, this, &AudioPlayer::onStatus);
    // The start request itself counts as one unanswered message, and the silence limit runs from
    // now.
    mPending = 1;
    mLastReplyMs = mNow();
    send(StreamStart, startPayload(rate, volts, mSmooth));
    mStatusTimer.start(statusIntervalMs);
}

// Polls only when no reply is outstanding, so status requests don't pile up on a slow link. The
// silence test comes first because it ends the run, whereas an overdue reply is just written off
// and polling resumes.
void AudioPlayer::onStatusTimer()
{
    const qint64 now = mNow();
    if (mLastReplyMs >= 0 && now - mLastReplyMs > silentControllerMs) {
        fail(tr("The controller stopped answering. Does its firmware have the audio stream?"));
        return;
    }
    if (mPending > 0) {
        if (now - mLastReplyMs <= lostReplyMs)
            return;
        mPending = 0; // those replies are lost
    }
    if (connected()) {
        mPending = 1;
        send(StreamStatus);
    }
}

void AudioPlayer::onStatus(int sub, int freeSlots, int queued, int underruns, bool playing, int dropped)
{
    if (!mPlaying)
        return;
    mLastReplyMs = mNow();
    // Any kind of reply settles one outstanding message. The floor of 0 absorbs replies that
    // arrive after the timer has written them off.
    mPending = std::max(0, mPending - 1);
    if (sub == StreamStart) {
        if (!playing) {
            fail(tr("The controller refused the stream."));
            return;
        }
        mStarted = true;
        mPlayStartMs = mLastReplyMs;
        // The free slots reported at the start, before any data is sent, serve as the size of the
        // controller's queue.
        mCapacity = freeSlots;
    }
    mUnderruns = underruns;
    mDropped = dropped;

    const double rate = mRate;
    // Packets still waiting in the controller have not been heard yet. With a capacity of 8 and 3
    // slots free, 5 packets are taken off what was sent to give the position.
    const qint64 held = qint64(std::max(0, mCapacity - freeSlots)) * samplesPerPacket;
    Q_EMIT progress(double(std::max<qint64>(0, mSent - held)) / rate, double(mPrepared.size()) / rate);

    if (mSent < mPrepared.size()) {
        pump(freeSlots);
        return;
    }
    // Latched on the first reply after everything is sent: the queue running dry at the end of the
    // clip is expected and must not count as a fault in the sound.
    if (mEndUnderruns < 0)
        mEndUnderruns = underruns;
    // An empty queue alone is not the end, because a packet may still be on its way; every message
    // must also have been answered or written off.
    if (queued == 0 && freeSlots >= mCapacity && mPending == 0)
        finish();
}

void AudioPlayer::pump(int freeSlots)
{
    // Messages without a reply may not be included in the reported free slots yet, so each one
    // reserves a slot. With 5 free and 2 pending, 3 packets may go out; with none left, the next
    // reply or poll continues.
    int credit = freeSlots - mPending;
    while (credit > 0 && mSent < mPrepared.size()) {
        const qint64 count = std::min<qint64>(samplesPerPacket, mPrepared.size() - mSent);
        const QByteArray packet = mPrepared.mid(mSent, count);
        mSent += count;
        ++mPending;
        --credit;
        send(StreamData, packet);
    }
}

void AudioPlayer::finish()
{
    ++mRun;
    // The playing time is added before the start time is reset below.
    if (mPlayStartMs >= 0 && mStarted)
        mSummary +=
            tr(", played in %1 s").arg(QString::number(double(mNow() - mPlayStartMs) / 1000.0, 'f', 1));
    mStatusTimer.stop();
    mConfigTimer.stop();
    dropConnections();
    mExportPath.clear();
    if (connected() && mStarted)
        send(StreamStop);
    mStarted = false;
    mLastReplyMs = -1;
    mPlayStartMs = -1;
    // The state is cleared before the signals, so a slot that starts another clip from finished()
    // is not undone by this cleanup.
    setPlaying(false);
    Q_EMIT finished(mEndUnderruns >= 0 ? mEndUnderruns : mUnderruns);
}

void AudioPlayer::stop()
{
    if (mPlaying && mStarted) {
        finish(); // sends the stop
        return;
    }
    // A start request may be out but unanswered, and finish() sends no stop in that state, so it
    // is sent here. It also goes out when nothing is playing.
    if (connected())
        send(StreamStop);
    if (mPlaying)
        finish();
}

// Ends the run without sending a stop. The error signal comes before finished(), so listeners have
// the reason when they learn of the end.
void AudioPlayer::fail(const QString &message)
{
    ++mRun;
    mStatusTimer.stop();
    mConfigTimer.stop();
    dropConnections();
    mExportPath.clear();
    mStarted = false;
    mLastReplyMs = -1;
    mPlayStartMs = -1;
    setPlaying(false);
    Q_EMIT error(message);
    Q_EMIT finished(mUnderruns);
}
