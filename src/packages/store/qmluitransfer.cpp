/*
 * Packs QML text into a slot container and drives the board's erase and write commands for it,
 * with the replies coming back as Commands signals during a nested wait. compress and containerOf
 * touch no board, while erase and upload each open a TransferScope on the depth counter shared
 * with the owner, so they run alone or inside a larger step. Since upload writes over whatever is
 * there, a caller erases first.
 */
#include "qmluitransfer.h"

#include "commands/commands.h"
#include "commands/replywait.h"
#include "packages/formats/slotcontainer.h"
#include "packages/store/chunkedwrite.h"
#include "packages/store/transferscope.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

namespace {

constexpr int replyYes = 1;
constexpr int replyNo = -1;
// Stands until a reply handler runs, so finding it after the wait means the board never answered.
constexpr int replyNone = -10;

} // namespace

QmlUiTransfer::QmlUiTransfer(RuxoInterface *ruxo, Report report, int &depth)
    : mRuxo(ruxo)
    , mCommands(ruxo->commands())
    , mReport(std::move(report))
    , mDepth(depth)
{
}

QByteArray QmlUiTransfer::compress(const QString &qml)
{
    // The semicolons let both imports share a line with the start of the page.
    const QString text = QStringLiteral("import Morvek.ruxo.ruxointerface 1.0;") +
                         QStringLiteral("import \"qrc:/mobile\";") + qml;
    return qCompress(text.toUtf8(), 9);
}

QByteArray QmlUiTransfer::containerOf(const QByteArray &compressed, bool fullscreen)
{
    VByteArray body;
    body.vbAppendUint16(fullscreen ? SlotContainer::KindQmlFullscreen : SlotContainer::KindQml);
    body.append(compressed);
    return SlotContainer::wrap(body);
}

bool QmlUiTransfer::erase(int size)
{
    if (!mRuxo->isPortConnected()) {
        mReport(tr("Erase Qml"), tr("Not Connected"));
        return false;
    }
    TransferScope operation(mCommands, mDepth, "QML erase");
    if (!operation.started())
        return false;
    int outcome = replyNone;
    ReplyWait wait(mCommands, eraseWaitMs);
    wait.on(&Commands::eraseQmluiResReceived, [&](bool ok) {
        outcome = ok ? replyYes : replyNo;
        wait.finish();
    });
    // The command goes out from inside run, after the handler is connected, so a quick reply is
    // not missed.
    wait.run([&] { mCommands->qmlUiErase(size); });
    if (outcome == replyYes)
        return true;
    // The texts stay as the board's tools have always shown them.
    mReport(tr("Erase Qml"),
            outcome == replyNo ? QStringLiteral("Erasing QMLUI failed") : QStringLiteral("Erase timed out"));
    return false;
}

int QmlUiTransfer::writeChunk(const QByteArray &chunk, quint32 offset)
{
    int outcome = replyNone;
    ReplyWait wait(mCommands, writeWaitMs);
    wait.on(&Commands::writeQmluiResReceived, [&](bool ok, unsigned int) {
        outcome = ok ? replyYes : replyNo;
        wait.finish();
    });
    wait.run([&] { mCommands->qmlUiWrite(chunk, offset); });
    return outcome;
}

bool QmlUiTransfer::upload(const QByteArray &compressed, bool fullscreen)
{
    const QByteArray container = containerOf(compressed, fullscreen);
    // Checked before anything is sent; a container of exactly 0x1E000 (122880) bytes still passes.
    if (container.size() > containerLimit) {
        mReport(tr("Upload Qml"), tr("Not enough space"));
        return false;
    }
    TransferScope operation(mCommands, mDepth, "QML upload");
    if (!operation.started())
        return false;
    // An abort left from an earlier transfer must not stop this one.
    mAbortRequested = false;
    ChunkedWrite write{
        chunkSize, writeAttempts,
        [this](const QByteArray &chunk, quint32 offset) { return writeChunk(chunk, offset) == replyYes; },
        mProgress, [this] { mReport(tr("Upload Qml"), tr("Qml write failed")); }};
    return write.run(container, mAbortRequested);
}
