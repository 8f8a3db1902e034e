#ifndef BRINDLOW_DASHBOARD_CAMERAWIRE_H
#define BRINDLOW_DASHBOARD_CAMERAWIRE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

// The camera board's part of the controller protocol (command 168): builds the
// FRAME, READ and STOP requests, parses the FRAME and READ replies, names the
// result codes and tells whether a JPEG looks whole. A picture arrives as a
// FRAME reply carrying its first bytes, then as 480-byte READ pieces, which
// the Assembler puts together.
class CameraWire
{
    Q_DECLARE_TR_FUNCTIONS(CameraWire)

public:
    static constexpr int commandId = 168;
    enum SubCommand { Frame = 1, Read = 2, Stop = 3 };
    enum Result {
        Success = 0,
        NoCamera = 1,
        NoPicture = 2,
        NoMemory = 3,
        BadSize = 4,
        Busy = 7,
        Replaced = 9
    };

    static constexpr int pieceLength = 480;
    static constexpr int frameReplyMinimum = 17;
    static constexpr int readReplyMinimum = 11;
    // A picture larger than this is refused before anything is allocated.
    static constexpr quint32 maxPictureLength = 16u * 1024u * 1024u;

    struct FrameReply
    {
        int result = 0;
        quint32 frameId = 0;
        quint32 total = 0;
        int ageMs = 0;
        int reserved1 = 0;
        int reserved2 = 0;
        QByteArray data;
    };

    struct ReadReply
    {
        int result = 0;
        quint32 frameId = 0;
        quint32 offset = 0;
        QByteArray data;
    };

    // Puts one picture together from the FRAME reply's first bytes and the
    // READ pieces that follow, and keeps track of which pieces are asked for.
    class Assembler
    {
    public:
        bool begin(const FrameReply &reply);
        bool add(const ReadReply &reply);
        bool complete() const;
        // Up to `max` pieces neither received nor asked, marked as asked; their
        // offsets in ascending order.
        QList<quint32> take(int max);
        int inFlight() const;
        void forgetAsked();
        void clear();

        quint32 frameId = 0;
        quint32 total = 0;
        int head = 0;
        QByteArray data;

    private:
        QList<bool> mGot;
        QList<bool> mAsked;
        // Counted as they change, so that a large picture's thousands of
        // pieces are not walked for every reply.
        qsizetype mMissing = 0;  // pieces not received
        qsizetype mOpen = 0;     // pieces asked and not received
        qsizetype mNextFree = 0; // no piece before it is neither received nor asked
    };

    static QByteArray frameRequest(int quality, unsigned lastFrameId, const QString &size);
    static QByteArray readRequest(unsigned frameId, unsigned offset, unsigned short length);
    static QByteArray stopRequest();
    static int commandOf(const QByteArray &payload);
    static bool parseFrame(const QByteArray &payload, FrameReply &out);
    static bool parseRead(const QByteArray &payload, ReadReply &out);
    static QString resultText(int result);
    static bool jpegLooksWhole(const QByteArray &bytes);
};

#endif // BRINDLOW_DASHBOARD_CAMERAWIRE_H
