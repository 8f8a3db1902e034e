/*
 * Simulates playback by letting elapsed time earn a credit of samples that queued chunks use up.
 * handle creates the timer on the first request, applies the sub-command and answers with the
 * state after it. audioTick then takes whole chunks off the queue as the credit covers them and
 * counts the gaps.
 */
#include "virtualaudiostream.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

#include <QTimer>

VirtualAudioStream::VirtualAudioStream(QObject *parent)
    : QObject(parent)
{
    mMonotonic.start();
    mClock = [this] { return mMonotonic.elapsed(); };
}

void VirtualAudioStream::setClock(Clock clock)
{
    mClock = std::move(clock);
    // Measuring from the old clock's last value would turn the gap between two unrelated clocks
    // into credit.
    mLastTick = mClock();
}

QByteArray VirtualAudioStream::handle(VByteArray &body)
{
    if (!mTickTimer) {
        mTickTimer = new QTimer(this);
        mTickTimer->setObjectName(QStringLiteral("audioTick"));
        mTickTimer->setInterval(tickIntervalMs);
        connect(mTickTimer, &QTimer::timeout, this, &VirtualAudioStream::audioTick);
    }

    const int sub = body.vbPopFrontUint8();
    switch (sub) {
    case Start: {
        const double rate = body.vbPopFrontDouble32Auto();
        body.vbPopFrontDouble32Auto(); // announced, not needed here
        start(rate);
        break;
    }
    case Data:
        // A chunk that does not fit is left out without an error; the sender sees the free places
        // in the reply.
        if (mPlaying && mQueue.size() < queueCapacity && !body.isEmpty())
            mQueue.append(body);
        break;
    case Stop:
        mPlaying = false;
        mQueue.clear();
        mTickTimer->stop();
        break;
    default:
        break;
    }
    return status(sub);
}

void VirtualAudioStream::start(double sampleRate)
{
    mSampleRate = sampleRate;
    mQueue.clear();
    mUnderruns = 0;
    mCredit = 0.0;
    mDry = false;
    mPlayedSinceStart = false;
    mPlaying = true;
    mLastTick = mClock();
    mTickTimer->start();
}

QByteArray VirtualAudioStream::status(int sub) const
{
    const int count = int(mQueue.size());
    VByteArray reply;
    reply.vbAppendUint8(COMM_AUDIO_STREAM);
    reply.vbAppendUint8(uchar(sub));
    // With 3 chunks queued, 9 places are free and 2 chunks wait behind the first.
    reply.vbAppendUint8(uchar(queueCapacity - count));
    reply.vbAppendUint8(uchar(count > 1 ? count - 1 : 0));
    reply.vbAppendUint16(quint16(mUnderruns));
    reply.vbAppendUint8(mPlaying ? 1 : 0);
    reply.vbAppendUint16(0); // nothing is ever dropped after queueing
    return reply;
}

void VirtualAudioStream::audioTick()
{
    const qint64 now = mClock();
    // At 8000 samples per second, 5 ms earn 40, so a chunk of 400 bytes takes 50 ms.
    mCredit += double(now - mLastTick) / 1000.0 * mSampleRate;
    mLastTick = now;

    while (!mQueue.isEmpty()) {
        const qsizetype size = mQueue.constFirst().size();
        if (double(size) > mCredit)
            return; // keep the credit until it covers the chunk
        mQueue.removeFirst();
        mCredit -= double(size);
        mPlayedSinceStart = true;
        mDry = false;
    }

    // mDry makes one gap count once, however many ticks it lasts, until another chunk is played.
    if (mPlayedSinceStart && !mDry) {
        ++mUnderruns;
        mDry = true;
    }
    // Time spent with an empty queue is not saved up.
    mCredit = 0.0;
}
