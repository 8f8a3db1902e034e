#ifndef BRINDLOW_SOUND_OFFTHREAD_H
#define BRINDLOW_SOUND_OFFTHREAD_H

#include <functional>

// Runs `work` on a thread of its own and waits for it in a nested event
// loop, so decoding a long clip does not freeze the window. `work` must not
// touch objects of the GUI thread.
void runOffGuiThread(const std::function<void()> &work);

#endif // BRINDLOW_SOUND_OFFTHREAD_H
