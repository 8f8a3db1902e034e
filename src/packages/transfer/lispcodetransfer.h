#ifndef BRINDLOW_PACKAGES_LISPCODETRANSFER_H
#define BRINDLOW_PACKAGES_LISPCODETRANSFER_H

#include "protocol/datatypes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <functional>

class Commands;
class RuxoInterface;

// Moves LispBM code between this application and the controller that the
// session's requests go to: erasing the code slot, writing a slot container
// in acknowledged chunks, streaming code to run at once, and reading the
// stored body back. Each runs to completion inside the call, waiting for
// replies in nested event loops, one blocking transfer of the session at a
// time; failures are reported once through `report`.
class LispCodeTransfer
{
    Q_DECLARE_TR_FUNCTIONS(LispCodeTransfer)

public:
    static constexpr int chunkSize = 384;
    static constexpr int writeWaitMs = 1000;
    static constexpr int writeAttempts = 5;
    static constexpr int eraseWaitMs = 8000;
    static constexpr int streamWaitMs = 4000;
    static constexpr int readWaitMs = 1500;
    static constexpr int readAttempts = 5;
    static constexpr int readChunk = 400;
    static constexpr int firstReadLength = 10;
    static constexpr int fwProbeWaitMs = 4000;
    // Largest slot containers: a motor controller's 128 KiB slot and the
    // 8 MiB of other boards, less the container header.
    static constexpr qint64 motorControllerLimit = 0x1FFFA;
    static constexpr qint64 otherBoardLimit = 0x7FFFFA;
    // A stored body announced larger than this is not read.
    static constexpr qint64 maxReadTotal = 16 * 1024 * 1024;

    using Report = std::function<void(const QString &title, const QString &text)>;
    using Progress = std::function<void(qint64 bytes, qint64 total)>;

    // `depth` is the loader's count of open transfer scopes (TransferScope).
    LispCodeTransfer(RuxoInterface *ruxo, Report report, int &depth);

    void setProgress(Progress progress) { mProgress = std::move(progress); }
    // Stops an upload or read-back after the chunk in flight. A request made
    // while none runs is forgotten when the next one starts.
    void requestAbort() { mAbortRequested = true; }
    bool abortRequested() const { return mAbortRequested; }

    bool erase(int size);
    // Writes `body` in its slot container; the slot is not erased first.
    bool upload(const QByteArray &body);
    // Whether the container of `body` fits the target's code slot;
    // reported when not.
    bool fitsTarget(const QByteArray &body);
    // The upload once the size was checked.
    bool uploadChecked(const QByteArray &body);
    bool stream(const QByteArray &data, qint8 mode);
    // The stored body, or false (reported unless aborted or the slot is
    // empty; an empty slot gives true and an empty body).
    bool read(QByteArray &body);

    // The firmware of the controller that requests go to: the connected one,
    // or the CAN target when forwarding and it answers.
    FW_RX_PARAMS targetFwParams() const;

private:
    bool connected(const QString &title) const;
    int waitEraseReply(int size);
    int writeChunk(const QByteArray &chunk, quint32 offset);
    bool writeContainer(const QByteArray &container);
    // One read step of `length` bytes at the end of `buffer`.
    bool readStep(QByteArray &buffer, qint64 &total, int length);
    void progress(qint64 bytes, qint64 total) const;

    RuxoInterface *mRuxo;
    Commands *mCommands;
    Report mReport;
    Progress mProgress;
    int &mDepth;
    bool mAbortRequested = false;
};

#endif // BRINDLOW_PACKAGES_LISPCODETRANSFER_H
