#ifndef BRINDLOW_BENCH_RELAYREPORT_H
#define BRINDLOW_BENCH_RELAYREPORT_H

#include <benchmark/benchmark.h>

// What a relay benchmark measured through one relay: the median round trip
// and the throughput, reported as counters side by side with the peer's.
struct RelayResult
{
    bool ok = false;
    double medianRoundTripUs = 0;
    double megabytesPerSecond = 0;
};

inline void reportRelay(benchmark::State &state, const RelayResult &r)
{
    if (!r.ok) {
        state.SkipWithError("the relay did not carry the traffic");
        return;
    }
    state.counters["median_rtt_us"] = r.medianRoundTripUs;
    state.counters["MB_per_s"] = r.megabytesPerSecond;
}

#endif // BRINDLOW_BENCH_RELAYREPORT_H
