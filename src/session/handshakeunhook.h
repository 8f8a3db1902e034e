#ifndef BRINDLOW_SESSION_HANDSHAKEUNHOOK_H
#define BRINDLOW_SESSION_HANDSHAKEUNHOOK_H

class RuxoInterface;

// While alive, firmware-version replies do not reach the session's handshake,
// so a procedure can ask for the version itself. Nested unhooks are safe: only
// the one that took the handshake off puts it back, exactly once.
class HandshakeUnhook
{
public:
    explicit HandshakeUnhook(RuxoInterface *ruxo);
    ~HandshakeUnhook();
    HandshakeUnhook(const HandshakeUnhook &) = delete;
    HandshakeUnhook &operator=(const HandshakeUnhook &) = delete;

    // Runs a nested event loop until a firmware-version reply is decoded or
    // `timeoutMs` passes; true when a reply came.
    bool waitForReply(int timeoutMs);

private:
    RuxoInterface *mRuxo;
    bool mWasHooked;
};

#endif // BRINDLOW_SESSION_HANDSHAKEUNHOOK_H
