#ifndef BRINDLOW_BENCH_STARTUPCHILD_H
#define BRINDLOW_BENCH_STARTUPCHILD_H

// What bench_startup and the application it starts (startup_child) say to
// each other: the child's modes, and the lines it prints on standard output.
namespace StartupChild {

// startup_child first-frame: the application up to its first frame, and on
// a first start up to the frame that shows the introduction's first page.
constexpr char firstFrameMode[] = "first-frame";
// startup_child idle SECONDS: connected to the simulated controller on the
// RT Data tab for SECONDS; prints idleLine rss pss anonymous cpu% switches/s.
constexpr char idleMode[] = "idle";
// startup_child visits: connected, switches to each tab not shown yet;
// prints one visitLine per tab (milliseconds, then its title), then
// visitsDoneLine.
constexpr char visitsMode[] = "visits";

constexpr char frameLine[] = "FIRST_FRAME";
constexpr char introLine[] = "INTRO_FRAME";
constexpr char idleLine[] = "IDLE";
constexpr char visitLine[] = "VISIT";
constexpr char visitsDoneLine[] = "VISITS_DONE";

} // namespace StartupChild

#endif // BRINDLOW_BENCH_STARTUPCHILD_H
