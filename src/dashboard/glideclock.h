#ifndef BRINDLOW_DASHBOARD_GLIDECLOCK_H
#define BRINDLOW_DASHBOARD_GLIDECLOCK_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class DashGlide;

// The one clock the dashboard's glides step on. They all step on the same
// tick, so any number of parts changing strength at once cost one frame a
// step, and a step every stepMs (30 a second) is smooth for a change of
// strength at half the frames of the display's rate: under calm mode on a
// ride some part is gliding most of the time. It runs only while a glide is
// under way.
class GlideClock : public QObject
{
    Q_OBJECT

public:
    static constexpr int stepMs = 33;

    // The clock of the application's glides.
    static GlideClock *instance();

    // Milliseconds on a steady time line.
    qint64 nowMs() const;
    // Where nowMs() reads its time; an empty function restores the
    // monotonic clock. For tests, which then step() by hand.
    void setTimeSource(std::function<qint64()> source);

    void add(DashGlide *glide);
    void remove(DashGlide *glide);
    bool isRunning() const { return mTimer.isActive(); }

public slots:
    // Brings every glide under way to the present; the timer's slot.
    void step();

private:
    explicit GlideClock(QObject *parent = nullptr);

    QTimer mTimer;
    QElapsedTimer mSince;
    std::function<qint64()> mTimeSource;
    QList<DashGlide *> mGlides;
};

#endif // BRINDLOW_DASHBOARD_GLIDECLOCK_H
