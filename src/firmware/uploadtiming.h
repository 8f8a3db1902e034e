#ifndef BRINDLOW_FIRMWARE_UPLOADTIMING_H
#define BRINDLOW_FIRMWARE_UPLOADTIMING_H

#include <QElapsedTimer>

class QEventLoop;

// The clock and the waits of an upload. The upload's time-outs run to a
// minute per chunk; tests replace this to reach them without waiting.
class UploadTiming
{
public:
    UploadTiming();
    virtual ~UploadTiming() = default;

    // Monotonic milliseconds.
    virtual qint64 nowMs() const;
    // Runs `loop` until something quits it or `ms` milliseconds pass.
    virtual void run(QEventLoop &loop, int ms);

private:
    QElapsedTimer mClock;
};

#endif // BRINDLOW_FIRMWARE_UPLOADTIMING_H
