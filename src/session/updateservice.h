#ifndef BRINDLOW_SESSION_UPDATESERVICE_H
#define BRINDLOW_SESSION_UPDATESERVICE_H

// What the session asks of the application's update checks, which live in
// the firmware area above it: the check for a newer build, the notes of what
// changed since the build that ran before, and the test-build notice. The
// service reports through the session's signals.
class UpdateService
{
public:
    virtual ~UpdateService() = default;
    virtual void checkAppUpdate(bool manual) = 0;
    virtual void checkWhatsNew() = 0;
    virtual void checkTestNotice(bool askServer) = 0;
};

#endif // BRINDLOW_SESSION_UPDATESERVICE_H
