#ifndef BRINDLOW_BENCH_RELAYREPORT_H
#define BRINDLOW_BENCH_RELAYREPORT_H

// What a relay benchmark measured through one relay: the median round trip
// and the throughput, set beside the peer's.
struct RelayResult
{
    bool ok = false;
    double medianRoundTripUs = 0;
    double megabytesPerSecond = 0;
};

#endif // BRINDLOW_BENCH_RELAYREPORT_H
