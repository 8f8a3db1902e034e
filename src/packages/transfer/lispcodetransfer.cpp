/*
 * Erases, writes, streams and reads back script code, each as a blocking call that sends a command
 * and waits in ReplyWait for the matching Commands signal. The operations open a TransferScope on
 * the shared depth counter, so they stand alone or run inside a larger step such as an
 * installation. Both upload methods end in writeContainer, where ChunkedWrite calls writeChunk for
 * the pieces. Reading grows one buffer whose length is also the next offset to ask for.
 */
#include "lispcodetransfer.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "packages/formats/slotcontainer.h"
#include "packages/packageslog.h"
#include "packages/store/chunkedwrite.h"
#include "packages/store/transferscope.h"
#include "session/firmwareprobe.h"
#include "session/ruxointerface.h"

namespace {

// Outcomes of one wait for a reply.
constexpr int replyYes = 1;
constexpr int replyNo = -1;
// The value before any reply, so it marks a timeout once the wait is over.
constexpr int replyNone = -10;

} // namespace

// The counter is held by reference and must outlive this object; it belongs to the loader that
// shares it among its helpers.
LispCodeTransfer::LispCodeTransfer(RuxoInterface *ruxo, Report report, int &depth)
    : mRuxo(ruxo)
    , mCommands(ruxo->commands())
    , mReport(std::move(report))
    , mDepth(depth)
{
}

bool LispCodeTransfer::connected(const QString &title) const
{
    if (mRuxo->isPortConnected())
        return true;
    mReport(title, tr("Not Connected"));
    return false;
}

void LispCodeTransfer::progress(qint64 bytes, qint64 total) const
{
    if (mProgress)
        mProgress(bytes, total);
}

// Reports nothing itself, so that erase can ask again before the user hears of a failure.
int LispCodeTransfer::waitEraseReply(int size)
{
    int outcome = replyNone;
    ReplyWait wait(mCommands, eraseWaitMs);
    wait.on(&Commands::lispEraseCodeRx, [&](bool ok) {
        outcome = ok ? replyYes : replyNo;
        wait.finish();
    });
    wait.run([&] { mCommands->lispEraseCode(size); });
    return outcome;
}

bool LispCodeTransfer::erase(int size)
{
    if (!connected(tr("Erase old code")))
        return false;
    TransferScope operation(mCommands, mDepth, "LispBM erase");
    if (!operation.started())
        return false;
    // Only silence leads to a second request; a refusal is final at once. A silent board can
    // therefore hold the call for two full waits.
    int outcome = waitEraseReply(size);
    // An erase of a large slot can outlast one wait: asked once more.
    if (outcome == replyNone)
        outcome = waitEraseReply(size);
    if (outcome == replyYes)
        return true;
    mReport(tr("Erase LispBM"),
            outcome == replyNo ? tr("Erasing LispBM Code failed") : tr("Erase timed out"));
    return false;
}

FW_RX_PARAMS LispCodeTransfer::targetFwParams() const
{
    FW_RX_PARAMS params = mRuxo->getLastFwRxParams();
    // With CAN forwarding on, commands go to another board than the one the session's record
    // describes, so that board is asked directly. If it does not answer, or answers without a
    // hardware name, the session's record is used.
    if (mCommands->getSendCan()) {
        FW_RX_PARAMS target;
        if (mRuxo->firmwareProbe()->getFwVersionBlocking(&target, fwProbeWaitMs) && !target.hw.isEmpty())
            params = target;
    }
    return params;
}

int LispCodeTransfer::writeChunk(const QByteArray &chunk, quint32 offset)
{
    int outcome = replyNone;
    ReplyWait wait(mCommands, writeWaitMs);
    // The echoed offset is not compared: a late answer to an earlier attempt
    // counts for this one.
    wait.on(&Commands::lispWriteCodeRx, [&](bool ok, unsigned int) {
        outcome = ok ? replyYes : replyNo;
        wait.finish();
    });
    wait.run([&] { mCommands->lispWriteCode(chunk, offset); });
    return outcome;
}

// Counts the container header on top of the body and accepts a size equal to the limit. May block
// while the target is probed, and reports a refusal itself, so callers just return false.
bool LispCodeTransfer::fitsTarget(const QByteArray &body)
{
    const qint64 size = body.size() + SlotContainer::headerSize;
    const FW_RX_PARAMS target = targetFwParams();
    const qint64 limit = target.hwType == HW_TYPE_RUXO ? motorControllerLimit : otherBoardLimit;
    if (size <= limit)
        return true;
    mReport(tr("Upload Code"), tr("Not enough space"));
    return false;
}

bool LispCodeTransfer::upload(const QByteArray &body)
{
    TransferScope operation(mCommands, mDepth, "LispBM upload");
    if (!operation.started())
        return false;
    return fitsTarget(body) && writeContainer(SlotContainer::wrap(body));
}

// Does no size check: the caller must have had fitsTarget accept this same body first, as
// lispUploadFromPath does before its erase.
bool LispCodeTransfer::uploadChecked(const QByteArray &body)
{
    TransferScope operation(mCommands, mDepth, "LispBM upload");
    if (!operation.started())
        return false;
    return writeContainer(SlotContainer::wrap(body));
}

bool LispCodeTransfer::writeContainer(const QByteArray &container)
{
    // Clears an abort requested after the previous transfer had ended.
    mAbortRequested = false;
    ChunkedWrite write{
        chunkSize, writeAttempts,
        [this](const QByteArray &chunk, quint32 offset) { return writeChunk(chunk, offset) == replyYes; },
        [this](qint64 bytes, qint64 total) { progress(bytes, total); },
        [this] { mReport(tr("Upload Code"), tr("Write failed")); }};
    return write.run(container, mAbortRequested);
}

bool LispCodeTransfer::stream(const QByteArray &data, qint8 mode)
{
    if (!connected(tr("Stream code")))
        return false;
    TransferScope operation(mCommands, mDepth, "LispBM stream");
    if (!operation.started())
        return false;
    const qint64 total = data.size();
    qint64 offset = 0;
    // Empty data sends nothing and counts as success.
    while (offset < total) {
        const QByteArray chunk = data.mid(offset, chunkSize);
        // Here 0 is success, unlike the reply constants, so a timeout leaves -10 and is reported
        // as "Result: -10".
        int result = replyNone;
        ReplyWait wait(mCommands, streamWaitMs);
        wait.on(&Commands::lispStreamCodeRx, [&](unsigned int, short res) {
            result = res;
            wait.finish();
        });
        wait.run([&] { mCommands->lispStreamCode(chunk, quint32(offset), quint32(total), mode); });
        if (result != 0) {
            mReport(tr("Stream Code"), tr("Stream failed. Result: %1").arg(result));
            return false;
        }
        offset += chunk.size();
    }
    return true;
}

// Asks for `length` bytes at the end of `buffer`, appends what arrives and updates `total` from
// the reply. The return value only tells whether a wait was finished, so the caller still has to
// look at `total`.
bool LispCodeTransfer::readStep(QByteArray &buffer, qint64 &total, int length)
{
    // Fixed for all repeats of this step, so each one asks for the same place and late replies for
    // another are ignored.
    const qsizetype offset = buffer.size();
    const auto listen = [&](ReplyWait &wait) {
        wait.on(&Commands::lispReadCodeRx, [&](int lenCode, int ofsCode, const QByteArray &data) {
            // Only the part asked for: a repeated or early reply would leave
            // a gap or a copy in the code.
            if (ofsCode != offset)
                return;
            total = lenCode;
            // An impossible total ends the wait at once with nothing appended, instead of using up
            // the repeats.
            if (total < 0 || total > maxReadTotal) {
                wait.finish();
                return;
            }
            // Cuts off bytes past the announced end: with 900 of 1000 bytes held, a reply of 400
            // adds 100. The lower bound of 0 covers a total smaller than what is already held.
            buffer.append(data.left(qsizetype(qMax<qint64>(0, total - buffer.size()))));
            // A reply that brings nothing while bytes remain is no answer,
            // so a board that keeps sending it cannot hold the read forever.
            if (buffer.size() > offset || buffer.size() >= total)
                wait.finish();
        });
    };
    return ReplyWait::withRepeats(mCommands, readWaitMs, readAttempts, listen,
                                  [&] { mCommands->lispReadCode(length, int(offset)); });
}

bool LispCodeTransfer::read(QByteArray &body)
{
    // Filled again only after the last step, so a failed or aborted read leaves it empty and never
    // partial.
    body.clear();
    if (!connected(tr("Read code")))
        return false;
    TransferScope operation(mCommands, mDepth, "LispBM read");
    if (!operation.started())
        return false;
    mAbortRequested = false;
    const QString title = tr("Get LispBM");
    const QString failure = tr("Could not read LispBM code");

    QByteArray buffer;
    qint64 total = 0;
    // The first request also fetches the total, which is unknown until a reply brings it.
    if (!readStep(buffer, total, firstReadLength) || total < 0 || total > maxReadTotal) {
        if (total > maxReadTotal)
            qCWarning(lcPackages) << "stored LispBM code announced as" << total << "bytes, not read";
        mReport(title, failure);
        return false;
    }
    // An announced total of 0 skips the loop and gives success with an empty body.
    while (buffer.size() < total) {
        // The user asked for the stop, so it returns without a report.
        if (mAbortRequested)
            return false;
        const int length = int(qMin<qint64>(total - buffer.size(), readChunk));
        if (!readStep(buffer, total, length) || total > maxReadTotal) {
            // An abort may have come during the wait; then the failed step is not reported either.
            if (mAbortRequested)
                return false;
            mReport(title, failure);
            return false;
        }
        progress(buffer.size(), total);
    }
    body = buffer;
    return true;
}
