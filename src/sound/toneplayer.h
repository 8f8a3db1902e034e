#ifndef BRINDLOW_SOUND_TONEPLAYER_H
#define BRINDLOW_SOUND_TONEPLAYER_H

#include "midinote.h"
#include "motorsound.h"
#include "tonenote.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>

class RuxoInterface;

// Plays a ringtone (RTTTL or PTTTL) or the chosen parts of a MIDI file
// through the motor of the connected controller: it reads the motor's
// resistance and inductance, sends a small LispBM player through the REPL
// and then feeds it timed chunks of tone events, at least 600 ms apart, each
// up to 3 s ahead of its time so the controller's mailbox never runs dry.
class TonePlayer : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("session/ruxointerface.h")
    Q_PROPERTY(RuxoInterface *ruxo READ ruxo WRITE setRuxo)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(double currentA READ currentA WRITE setCurrentA NOTIFY settingsChanged)
    Q_PROPERTY(double maxVolts READ maxVolts WRITE setMaxVolts NOTIFY settingsChanged)
    Q_PROPERTY(double limitSeconds READ limitSeconds WRITE setLimitSeconds NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList midiParts READ midiParts NOTIFY midiPartsChanged)

public:
    static constexpr int tickMs = 50;
    static constexpr int configTimeoutMs = 8000;
    static constexpr int commandSpacingMs = 600;
    static constexpr double chunkLeadS = 3.0;
    static constexpr double endMarginS = 0.3;
    static constexpr int maxChunkChars = 380;
    static constexpr double maxChunkSeconds = 2.0;
    static constexpr qint64 maxMidiFileBytes = 64 * 1024 * 1024;

    explicit TonePlayer(QObject *parent = nullptr);
    ~TonePlayer() override;

    RuxoInterface *ruxo() const;
    void setRuxo(RuxoInterface *ruxo);
    bool isPlaying() const { return mPlaying; }
    double currentA() const { return mCurrentA; }
    void setCurrentA(double amps);
    double maxVolts() const { return mMaxVolts; }
    void setMaxVolts(double volts);
    double limitSeconds() const { return mLimitSeconds; }
    void setLimitSeconds(double seconds);
    QVariantList midiParts() const;

    Q_INVOKABLE bool playRtttl(const QString &text);
    Q_INVOKABLE bool loadMidiFile(const QString &path);
    Q_INVOKABLE bool playMidi();
    Q_INVOKABLE bool playMidiFile(const QString &path);
    Q_INVOKABLE void setMidiPartEnabled(int index, bool enabled);
    Q_INVOKABLE QString midiPreview() const;
    Q_INVOKABLE QString summary() const { return mSummary; }
    Q_INVOKABLE bool isPtttl(const QString &text) const;
    Q_INVOKABLE void stop();

    // The monotonic clock in milliseconds that paces the stream; tests set
    // their own and drive the timer slots.
    void setClock(std::function<qint64()> nowMs);

Q_SIGNALS:
    void playingChanged();
    void settingsChanged();
    void midiPartsChanged();
    void error(const QString &message);
    void progress(double atS, double totalS);
    void finished();

private Q_SLOTS:
    void onTick();
    void onConfigTimeout();
    void sendHalt();

private:
    enum class Mode { ToneNotes, MidiNotes };

    bool connected() const;
    QList<MidiNote> chosenNotes() const;
    void begin();
    void onConfigUpdated();
    void prepare();
    void send(const QString &command);
    void fail(const QString &message);
    void dropSessionConnections();
    void setPlaying(bool playing);
    qint64 elapsedMs() const;

    QPointer<RuxoInterface> mRuxo;
    bool mPlaying = false;
    double mCurrentA = 5;
    double mMaxVolts = 5;
    double mLimitSeconds = 0;

    QTimer mTick;
    QTimer mConfigTimer;
    QTimer mHaltTimer;
    std::function<qint64()> mNow;
    qint64 mClockStart = 0;
    bool mClockStarted = false;
    QMetaObject::Connection mConfigConnection;
    QMetaObject::Connection mFriendConnection;

    QString mName;
    QList<ToneNote> mToneNotes;
    QList<MidiNote> mMidiNotes;
    QList<MidiNote> mFileNotes;
    QList<MidiPart> mParts;
    QList<bool> mPartEnabled;
    QString mFileName;
    Mode mMode = Mode::ToneNotes;

    QStringList mSetup;
    QList<MotorSound::Chunk> mChunks;
    bool mEndsWithHalt = false;
    qsizetype mNextSetup = 0;
    qsizetype mNextChunk = 0;
    qint64 mLastSendMs = 0;
    qint64 mChunkTimingStartMs = -1;
    double mTotalS = 0;

    QString mSummary;
    QString mVibratoSuffix;
};

#endif // BRINDLOW_SOUND_TONEPLAYER_H
