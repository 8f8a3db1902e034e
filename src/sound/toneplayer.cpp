/*
 * Plays ringtones and MIDI files on a connected motor by sending timed REPL commands. The play
 * methods only store notes, mode and name; begin() then asks for the motor configuration, and its
 * arrival leads to prepare(), which turns the notes into command chunks for that motor. From there
 * a timer drives onTick(), which sends the setup commands first and each chunk shortly before it
 * is due. A tune ends through onTick(), stop() or fail(), all of which stop the timer and drop the
 * session connections before finished() goes out.
 */
#include "toneplayer.h"

#include "commands/commands.h"
#include "commands/friendrights.h"
#include "config/configparams.h"
#include "midifile.h"
#include "protocol/commandids.h"
#include "ptttlfile.h"
#include "rtttl.h"
#include "session/ruxointerface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace {

// The fixed motor that midiPreview() counts left-out notes with.
const double previewResistance = 0.05;
const double previewInductance = 0.0001;
// Most notes sounded at once. The messages in midiPreview() and prepare() spell this out as 4, so
// they have to change with it.
const int voices = 4;

// Counts from the first call and does not follow changes of the wall clock. The zero point is
// arbitrary, so only differences between two readings mean anything.
qint64 steadyNowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

QString oneDecimal(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

TonePlayer::TonePlayer(QObject *parent)
    : QObject(parent)
    , mTick(this)
    , mConfigTimer(this)
    , mHaltTimer(this)
    , mNow(&steadyNowMs)
{
    mTick.setObjectName(QStringLiteral("tickTimer"));
    mTick.setInterval(tickMs);
    mTick.setTimerType(Qt::PreciseTimer);
    connect(&mTick, &QTimer::timeout, this, &TonePlayer::onTick);
    mConfigTimer.setObjectName(QStringLiteral("configTimer"));
    mConfigTimer.setSingleShot(true);
    mConfigTimer.setInterval(configTimeoutMs);
    mConfigTimer.setTimerType(Qt::PreciseTimer);
    connect(&mConfigTimer, &QTimer::timeout, this, &TonePlayer::onConfigTimeout);
    mHaltTimer.setObjectName(QStringLiteral("haltTimer"));
    mHaltTimer.setSingleShot(true);
    // No interval is set here: stop() passes the delay each time it starts this timer.
    mHaltTimer.setTimerType(Qt::PreciseTimer);
    connect(&mHaltTimer, &QTimer::timeout, this, &TonePlayer::sendHalt);
}

TonePlayer::~TonePlayer()
{
    dropSessionConnections();
}

RuxoInterface *TonePlayer::ruxo() const
{
    return mRuxo.data();
}

void TonePlayer::setRuxo(RuxoInterface *ruxo)
{
    mRuxo = ruxo;
}

void TonePlayer::setCurrentA(double amps)
{
    // prepare() reads this value once per tune, so a change while chunks are being sent takes
    // effect with the next tune; midiPreview() uses it at once.
    mCurrentA = std::clamp(amps, 0.1, 60.0);
    Q_EMIT settingsChanged();
}

void TonePlayer::setMaxVolts(double volts)
{
    mMaxVolts = std::clamp(volts, 0.1, 24.0);
    Q_EMIT settingsChanged();
}

void TonePlayer::setLimitSeconds(double seconds)
{
    mLimitSeconds = std::max(seconds, 0.0);
    Q_EMIT settingsChanged();
}

void TonePlayer::setClock(std::function<qint64()> nowMs)
{
    // An empty function restores the built-in clock. mClockStart is a reading of the clock in use,
    // so swapping clocks in the middle of a tune would make elapsedMs() subtract unrelated times.
    mNow = nowMs ? std::move(nowMs) : std::function<qint64()>(&steadyNowMs);
}

bool TonePlayer::isPtttl(const QString &text) const
{
    return PtttlFile::looksLikePtttl(text);
}

QVariantList TonePlayer::midiParts() const
{
    QVariantList list;
    for (qsizetype i = 0; i < mParts.size(); ++i) {
        const MidiPart &part = mParts.at(i);
        QStringList names;
        if (!part.name.isEmpty())
            names << part.name;
        const QString family = MidiFile::programFamily(part.program);
        // The instrument family is left out when the part's own name already contains it, so a
        // label does not say the same thing twice.
        if (!family.isEmpty() && !part.name.contains(family))
            names << family;
        const QString named =
            names.isEmpty() ? QString() : QStringLiteral(": ") + names.join(QStringLiteral(", "));
        QVariantMap map;
        map.insert(QStringLiteral("label"),
                   tr("Track %1, channel %2%3").arg(part.track + 1).arg(part.channel + 1).arg(named));
        map.insert(QStringLiteral("detail"), tr("%1 notes, up to %2 at once, from %3 s")
                                                 .arg(part.noteCount)
                                                 .arg(part.polyphony)
                                                 .arg(oneDecimal(part.firstStartMs / 1000.0)));
        map.insert(QStringLiteral("notes"), part.noteCount);
        map.insert(QStringLiteral("polyphony"), part.polyphony);
        map.insert(QStringLiteral("enabled"), mPartEnabled.value(i, false));
        list.append(map);
    }
    return list;
}

bool TonePlayer::playRtttl(const QString &text)
{
    QString error;
    QString name;
    // PTTTL has to be tested first because it shares the name:settings:notes shape. A text that
    // fails to parse returns before any stored notes are replaced. A true result means the text
    // was accepted; begin() may still report a failure through error().
    if (PtttlFile::looksLikePtttl(text)) {
        bool vibrato = false;
        const QList<MidiNote> notes = PtttlFile::parse(text, &error, &name, nullptr, &vibrato);
        if (notes.isEmpty()) {
            Q_EMIT this->error(error);
            return false;
        }
        mMidiNotes = notes;
        mMode = Mode::MidiNotes;
        mName = name;
        mVibratoSuffix = vibrato ? tr(" (with vibrato)") : QString();
        begin();
        return true;
    }

    mVibratoSuffix.clear();
    const QList<ToneNote> notes = Rtttl::parse(text, &error, &name);
    // Rtttl::parse() leaves the message untouched on success and treats a tune without notes as a
    // failure, so the message alone decides.
    if (!error.isEmpty()) {
        Q_EMIT this->error(error);
        return false;
    }
    mToneNotes = notes;
    mMode = Mode::ToneNotes;
    mName = name;
    begin();
    return true;
}

bool TonePlayer::loadMidiFile(const QString &path)
{
    const QUrl url(path);
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    QFile file(local);
    // Refused before reading: a tune file is never this large.
    if (QFileInfo(file).size() > maxMidiFileBytes) {
        Q_EMIT error(tr("%1 is larger than 64 MiB, too large for a MIDI tune.").arg(local));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Q_EMIT error(tr("Could not open %1.").arg(local));
        return false;
    }
    // Asking for one byte more than the limit is what reveals a file that has grown past it.
    const QByteArray data = file.read(maxMidiFileBytes + 1);
    if (data.size() > maxMidiFileBytes) { // grew since it was measured
        Q_EMIT error(tr("%1 is larger than 64 MiB, too large for a MIDI tune.").arg(local));
        return false;
    }

    QString readError;
    QList<QString> trackNames;
    // From here on the earlier file is replaced, even when parsing reports an error, and the parts
    // are announced before that error. The refusals above leave the earlier file loaded.
    // mPartEnabled must keep one entry per part, since both lists share an index.
    mFileNotes = MidiFile::parse(data, &readError, &trackNames);
    mParts = MidiFile::parts(mFileNotes, trackNames);
    mPartEnabled = QList<bool>(mParts.size(), true);
    mFileName = QFileInfo(local).fileName();
    Q_EMIT midiPartsChanged();
    if (!readError.isEmpty()) {
        Q_EMIT error(readError);
        return false;
    }
    return true;
}

bool TonePlayer::playMidi()
{
    mMidiNotes = chosenNotes();
    if (mMidiNotes.isEmpty()) {
        Q_EMIT error(mParts.isEmpty() ? tr("No MIDI file loaded.") : tr("No part chosen."));
        return false;
    }
    mMode = Mode::MidiNotes;
    mName = mFileName;
    mVibratoSuffix.clear();
    begin();
    return true;
}

bool TonePlayer::playMidiFile(const QString &path)
{
    return loadMidiFile(path) && playMidi();
}

void TonePlayer::setMidiPartEnabled(int index, bool enabled)
{
    if (index < 0 || index >= mPartEnabled.size() || mPartEnabled.at(index) == enabled)
        return;
    mPartEnabled[index] = enabled;
    Q_EMIT midiPartsChanged();
}

// Keeps the file order of the notes. A part is identified by track and channel packed into one
// number, with the channel in the low four bits: track 2, channel 9 gives 2 * 16 + 9 = 41.
QList<MidiNote> TonePlayer::chosenNotes() const
{
    QList<MidiNote> chosen;
    QSet<quint32> enabled;
    for (qsizetype i = 0; i < mParts.size(); ++i) {
        if (mPartEnabled.value(i, false))
            enabled.insert((quint32(mParts.at(i).track) << 4) | quint32(mParts.at(i).channel & 0x0F));
    }
    if (enabled.isEmpty())
        return chosen;
    chosen.reserve(mFileNotes.size());
    for (const MidiNote &n : mFileNotes) {
        if (enabled.contains((quint32(n.track) << 4) | quint32(n.channel & 0x0F)))
            chosen.append(n);
    }
    return chosen;
}

QString TonePlayer::midiPreview() const
{
    const QList<MidiNote> chosen = chosenNotes();
    if (chosen.isEmpty())
        return mParts.isEmpty() ? QString() : tr("No part chosen.");
    int dropped = 0;
    // The events themselves are discarded; the call is made for the count of left-out notes.
    MotorSound::events(chosen, previewResistance, previewInductance, mCurrentA, mMaxVolts, voices, &dropped);
    const int polyphony = MidiFile::polyphony(chosen);
    // The current is shared among the notes that can sound together: 12 A with six at once is 12 /
    // 4 = 3 A each. The inner minimum stops at the voice limit, and the outer bound of 1 prevents
    // a division by zero.
    const double each = mCurrentA / std::max(1, std::min(polyphony, voices));
    QString text = tr("%1 notes, up to %2 at once: each note gets %3 A")
                       .arg(chosen.size())
                       .arg(polyphony)
                       .arg(oneDecimal(each));
    if (dropped > 0)
        text += tr(", and %1 are left out (more than 4 at once)").arg(dropped);
    return text + QLatin1Char('.');
}

bool TonePlayer::connected() const
{
    return mRuxo && mRuxo->isPortConnected();
}

qint64 TonePlayer::elapsedMs() const
{
    return mNow() - mClockStart;
}

void TonePlayer::setPlaying(bool playing)
{
    if (mPlaying == playing)
        return;
    mPlaying = playing;
    Q_EMIT playingChanged();
}

void TonePlayer::dropSessionConnections()
{
    QObject::disconnect(mConfigConnection);
    QObject::disconnect(mFriendConnection);
}

// Starts a tune but returns before anything sounds, because the motor configuration arrives later
// by signal. Either that signal or the timeout carries on from here.
void TonePlayer::begin()
{
    if (!connected()) {
        fail(tr("Not connected."));
        return;
    }
    // A friend's relay session may not use the REPL: say so rather than
    // pretend to play.
    if (mRuxo->isHubFriend()) {
        fail(FriendRights::refusal(FriendRights::OwnerOnly::Tunes));
        return;
    }
    // A tune still running must send no more chunks while the new one waits for its configuration.
    // Dropping the old connections below also keeps a second start from leaving two handlers in
    // place.
    mTick.stop();
    setPlaying(true);
    dropSessionConnections();
    // Connected before getMcconf() is called, so the answer cannot arrive unheard.
    mConfigConnection =
        connect(mRuxo->mcConfig(), &ConfigParams::updated, this, &TonePlayer::onConfigUpdated);
    mFriendConnection = connect(mRuxo->commands(), &Commands::refusedForFriend, this, [this](int id) {
        if (id == COMM_LISP_REPL_CMD && mPlaying)
            fail(FriendRights::refusal(FriendRights::OwnerOnly::Tunes));
    });
    mConfigTimer.start(configTimeoutMs);
    mRuxo->commands()->getMcconf();
}

void TonePlayer::onConfigUpdated()
{
    // One answer is enough: if this stayed connected, any later configuration update would start
    // the tune again from the beginning.
    QObject::disconnect(mConfigConnection);
    mConfigTimer.stop();
    prepare();
}

void TonePlayer::onConfigTimeout()
{
    // fail() also drops the configuration connection, so an answer that comes too late does not
    // start the tune.
    fail(tr("Could not read the motor configuration."));
}

void TonePlayer::prepare()
{
    if (!connected()) {
        fail(tr("The connection went away."));
        return;
    }
    ConfigParams *mc = mRuxo->mcConfig();
    const double r = mc->getParamDouble(QStringLiteral("foc_motor_r"));
    const double l = mc->getParamDouble(QStringLiteral("foc_motor_l"));
    QString motorError;
    if (!MotorSound::checkMotor(r, l, &motorError)) {
        fail(motorError);
        return;
    }

    int dropped = 0;
    const QList<MotorSound::Event> events =
        mMode == Mode::MidiNotes
            ? MotorSound::events(mMidiNotes, r, l, mCurrentA, mMaxVolts, voices, &dropped)
            : MotorSound::events(mToneNotes, r, l, mCurrentA, mMaxVolts);
    mChunks = MotorSound::streamChunks(events, maxChunkChars, maxChunkSeconds);
    mTotalS = 0;
    for (const MotorSound::Event &e : events)
        mTotalS += e.delayS;

    // With a time limit, chunks that start at or after it are removed and a halt command is put at
    // the end. A chunk that starts before the limit stays whole: with 4 s chunks at 0, 4 and 8 and
    // a limit of 6, the last one goes and the halt falls at 8 s. The halt is added even when
    // nothing was removed.
    mEndsWithHalt = mLimitSeconds > 0;
    if (mEndsWithHalt) {
        while (!mChunks.isEmpty() && mChunks.last().startS >= mLimitSeconds)
            mChunks.removeLast();
        const double end = mChunks.isEmpty() ? 0.0 : mChunks.last().startS + mChunks.last().lengthS;
        mTotalS = std::min(mTotalS, end);
        MotorSound::Chunk halt;
        halt.command = MotorSound::haltCommand();
        halt.startS = mTotalS;
        mChunks.append(halt);
    }

    const QString leftOut =
        dropped > 0 ? tr(", %1 notes left out (more than 4 at once)").arg(dropped) : QString();
    // Passing all strings in a single arg() call replaces the markers in one pass, so a "%2"
    // inside a tune's name is left as it is.
    mSummary = tr("%1%5: %2 s at %3 A%4")
                   .arg(mName, oneDecimal(mTotalS), oneDecimal(mCurrentA), leftOut, mVibratoSuffix);

    // The upper bound is exclusive, so the number lies between 1 and 1000000.
    const int generation = int(QRandomGenerator::global()->bounded(1, 1000001));
    mSetup = MotorSound::streamSetup(generation);
    mNextSetup = 0;
    mNextChunk = 0;
    // -1 means that the chunk clock has not started; onTick() starts it once the setup commands
    // are out.
    mChunkTimingStartMs = -1;
    mClockStart = mNow();
    mClockStarted = true;
    // Pretends the last command went out one full spacing ago, so the direct onTick() call below
    // sends the first setup command without waiting.
    mLastSendMs = -commandSpacingMs;
    mTick.start(tickMs);
    onTick();
}

void TonePlayer::send(const QString &command)
{
    mLastSendMs = elapsedMs();
    mRuxo->commands()->lispSendReplCmd(command);
}

void TonePlayer::onTick()
{
    if (!mTick.isActive())
        return;
    if (!connected()) {
        fail(tr("The connection went away."));
        return;
    }
    const qint64 a = elapsedMs();
    // At most one command leaves per call, and never sooner than the spacing allows. Progress is
    // not reported either while this wait lasts.
    if (a - mLastSendMs < commandSpacingMs)
        return;
    if (mNextSetup < mSetup.size()) {
        send(mSetup.at(mNextSetup++));
        return;
    }
    // The tune's time begins only after the last setup command, so a slow setup does not eat into
    // the lead of the first chunks.
    if (mChunkTimingStartMs < 0)
        mChunkTimingStartMs = a;
    const double e = double(a - mChunkTimingStartMs) / 1000.0;
    Q_EMIT progress(std::min(e, mTotalS), mTotalS);

    if (mNextChunk >= mChunks.size()) {
        // The last chunk has been sent but may still be sounding, so the end is announced only
        // after the total length plus a margin.
        if (e >= mTotalS + endMarginS) {
            mTick.stop();
            dropSessionConnections();
            setPlaying(false);
            Q_EMIT finished();
        }
        return;
    }
    const MotorSound::Chunk &chunk = mChunks.at(mNextChunk);
    const bool isHalt = mEndsWithHalt && mNextChunk == mChunks.size() - 1;
    // Ordinary chunks go out chunkLeadS early so that they are there when their time comes. The
    // halt waits for its exact time, as sending it early would cut off the end of the tune.
    if (e >= (isHalt ? chunk.startS : chunk.startS - chunkLeadS)) {
        ++mNextChunk;
        send(chunk.command);
    }
}

void TonePlayer::stop()
{
    mTick.stop();
    mConfigTimer.stop();
    dropSessionConnections();
    if (connected()) {
        // The halt keeps the same distance from the last command as the others. If the spacing
        // were 100 ms and the last command went out 40 ms ago, it would wait 60 ms; with the
        // spacing already past, it is due at once.
        const qint64 delay =
            mClockStarted ? std::max<qint64>(0, mLastSendMs + commandSpacingMs - elapsedMs()) : 0;
        mHaltTimer.start(int(delay));
    }
    // The halt above is scheduled even when no tune is playing, but finished() is emitted only if
    // one was.
    if (mPlaying) {
        setPlaying(false);
        Q_EMIT finished();
    }
}

void TonePlayer::sendHalt()
{
    // Stopping the timer keeps a direct call from being followed by a second halt. The connection
    // is checked again because it may have closed during the delay.
    mHaltTimer.stop();
    if (connected())
        mRuxo->commands()->lispSendReplCmd(MotorSound::haltCommand());
}

// The common way out for failures from begin() onwards. Timers, connections and the playing flag
// are settled before the signals, and finished() follows error() even when the tune never got
// under way.
void TonePlayer::fail(const QString &message)
{
    mTick.stop();
    mConfigTimer.stop();
    dropSessionConnections();
    setPlaying(false);
    Q_EMIT error(message);
    Q_EMIT finished();
}
