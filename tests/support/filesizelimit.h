#ifndef BRINDLOW_TESTS_FILESIZELIMIT_H
#define BRINDLOW_TESTS_FILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

// While it lives, no file of this process may grow past `bytes`: writes
// beyond fail as on a full disk, cutting a sequence of writes short. The
// signal a write past the limit raises is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &mPrevious);
        mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mPrevious;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &mPrevious);
        std::signal(SIGXFSZ, mPreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit mPrevious{};
    void (*mPreviousHandler)(int) = nullptr;
};

#endif // BRINDLOW_TESTS_FILESIZELIMIT_H
