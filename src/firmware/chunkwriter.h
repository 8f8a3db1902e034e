#ifndef BRINDLOW_FIRMWARE_CHUNKWRITER_H
#define BRINDLOW_FIRMWARE_CHUNKWRITER_H

#include <QByteArray>
#include <QCoreApplication>

class UploadTarget;

// Sends one chunk of an image and waits until the controller acknowledges
// that very chunk, retrying through silence (waits growing by half up to
// 10 s) and refusals (at most three sends) within a one-minute budget.
class ChunkWriter
{
    Q_DECLARE_TR_FUNCTIONS(ChunkWriter)

public:
    static constexpr int replyTimeoutMs = 3000;
    static constexpr int budgetMs = 60000;
    static constexpr int longestWaitMs = 10000;
    static constexpr int refusalPauseMs = 1000;

    enum Result { Written = 1, Refused = -1, NoReply = -20 };

    struct Context
    {
        bool toAllOnCan = false;
        bool isBootloader = false;
        int *uploadRetries = nullptr; // shared with the upload
    };

    ChunkWriter(UploadTarget *target, Context context)
        : mTarget(target)
        , mContext(context)
    {
    }

    // `unpackedLength` is used only for an LZO chunk.
    Result write(quint32 address, const QByteArray &data, bool lzo, quint16 unpackedLength = 0);

private:
    static bool replyFits(quint32 address, bool hasOffset, quint32 offset);

    UploadTarget *mTarget;
    Context mContext;
};

#endif // BRINDLOW_FIRMWARE_CHUNKWRITER_H
