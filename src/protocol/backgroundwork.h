#ifndef BRINDLOW_PROTOCOL_BACKGROUNDWORK_H
#define BRINDLOW_PROTOCOL_BACKGROUNDWORK_H

#include <functional>

// Work the window's frames must not wait behind (reading a log, building a
// long track, drawing pictures ahead): it runs on a pool of its own whose
// threads are scheduled below the GUI thread, so that with few free cores a
// frame gets the processor first and the work takes what is left.
namespace BackgroundWork {

// Starts `task` on the background pool.
void start(std::function<void()> task);

} // namespace BackgroundWork

#endif
