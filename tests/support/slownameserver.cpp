/*
 * Takes over getaddrinfo for the whole program: a lookup of a name with the slow suffix blocks its
 * caller on a condition variable until the released flag is set, and other names go straight to
 * the next definition in link order. Another thread sets and clears the flag and can read how many
 * callers are blocked; one mutex guards flag and count.
 */
#include "slownameserver.h"

#include <netdb.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

std::mutex mutex;
std::condition_variable answered;
bool released = false;
int waitingLookups = 0;

// A lookup that nobody releases gives up after this long, so that a test
// that never runs its release fails instead of hanging.
constexpr auto giveUpAfter = std::chrono::seconds(10);
constexpr char slowSuffix[] = ".slow.test";

bool isSlow(const char *node)
{
    const size_t length = std::strlen(node);
    // sizeof counts the closing NUL, so this is 10 for ".slow.test".
    const size_t suffix = sizeof(slowSuffix) - 1;
    return length > suffix && std::strcmp(node + length - suffix, slowSuffix) == 0;
}

} // namespace

namespace SlowNameServer {

void release()
{
    const std::lock_guard lock(mutex);
    released = true;
    answered.notify_all();
}

void hold()
{
    const std::lock_guard lock(mutex);
    released = false;
}

int waiting()
{
    const std::lock_guard lock(mutex);
    return waitingLookups;
}

} // namespace SlowNameServer

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char *node, const char *service,
                                                                  const addrinfo *hints, addrinfo **result)
{
    using Lookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto systemLookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!node || !isSlow(node))
        return systemLookup(node, service, hints, result);

    {
        std::unique_lock lock(mutex);
        ++waitingLookups;
        // Waiting gives up the mutex, so release() can take it; the predicate covers spurious
        // wake-ups and a release() that came earlier.
        const bool answer = answered.wait_for(lock, giveUpAfter, [] { return released; });
        --waitingLookups;
        if (!answer)
            return EAI_AGAIN;
    }
    addrinfo loopback{};
    if (hints)
        loopback = *hints;
    // The caller's family, socket type and protocol stay; a numeric host needs no resolver.
    loopback.ai_flags = (loopback.ai_flags & ~AI_ADDRCONFIG) | AI_NUMERICHOST;
    return systemLookup("127.0.0.1", service, &loopback, result);
}
