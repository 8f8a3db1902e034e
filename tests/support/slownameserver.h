#ifndef BRINDLOW_TESTS_SLOWNAMESERVER_H
#define BRINDLOW_TESTS_SLOWNAMESERVER_H

// A name server that answers when the test says so, for code that must not
// wait for a lookup on the thread that runs the window. Linked into a test
// program (ahead of the C library), it takes the program's lookups of names
// ending in ".slow.test": they wait until release() and then find
// 127.0.0.1, or find nothing once a few seconds pass without it. Every other
// name is looked up as the system would.
namespace SlowNameServer {

// Answers the waiting lookups and every later one at once.
void release();
// Makes later lookups wait for release() again.
void hold();
// How many lookups are waiting now.
int waiting();

} // namespace SlowNameServer

#endif // BRINDLOW_TESTS_SLOWNAMESERVER_H
