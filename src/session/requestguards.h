#ifndef BRINDLOW_SESSION_REQUESTGUARDS_H
#define BRINDLOW_SESSION_REQUESTGUARDS_H

#include <QList>

#include <array>

// In-flight counters of the polled requests. A guarded request is not sent
// again while its previous one is unanswered; the reply releases the guard,
// otherwise the command layer's 10 ms timer counts it down.
class RequestGuards
{
public:
    enum Kind {
        FwVersion,
        McConf,
        AppConf,
        Values,
        SetupValues,
        Imu,
        DecodedPpm,
        DecodedAdc,
        DecodedChuk,
        CanPing,
        Bms,
        Stats,
        LispStats,
        KindCount
    };

    static constexpr int tickMs = 10;
    static constexpr int inFlightTicks = 100; // 1 s
    static constexpr int canPingTicks = 1000; // 10 s

    // False while the guard is held; otherwise holds it for `ticks`.
    bool acquire(Kind kind, int ticks = inFlightTicks);
    void release(Kind kind);
    int counter(Kind kind) const { return mCounters[kind]; }

    // Custom configurations have one guard per index, grown on demand.
    bool acquireCustom(int index);
    void releaseCustom(int index);
    int customCounter(int index) const;

    // Guards that ran out on one tick and whose waits must be released.
    struct Expired
    {
        bool mcConf = false;
        bool appConf = false;
        bool canPing = false;
        QList<int> custom;
    };
    Expired tick();

private:
    std::array<int, KindCount> mCounters{};
    QList<int> mCustom;
};

#endif // BRINDLOW_SESSION_REQUESTGUARDS_H
