/*
 * Runs the two erase steps that come before writing an image, and maps hardware to a bootloader
 * address. Both erases work alike: they connect the answer and link-loss signals to a local event
 * loop, send the command, then wait in that loop. The outcome lands in a local result, which
 * finish() turns into the status report and the returned bool.
 */
#include "flasheraser.h"

#include "commands/commands.h"
#include "firmware/firmwarelog.h"
#include "firmware/uploadtarget.h"
#include "firmware/uploadtiming.h"

#include <QEventLoop>

// Gives 0 for a hardware type without a known bootloader address, so a caller must treat 0 as
// "none". A custom module depends on its name too: "hm1" gives 0x1E000, another name 0xE000.
quint32 FlashEraser::bootloaderStart(HW_TYPE hwType, const QString &hwName)
{
    switch (hwType) {
    case HW_TYPE_RUXO:
        return 0x60000;
    case HW_TYPE_RUXO_BMS:
        return 0x1E000;
    case HW_TYPE_CUSTOM_MODULE:
        return hwName == QLatin1String("hm1") ? 0x1E000 : 0xE000;
    default:
        return 0;
    }
}

bool FlashEraser::eraseNewApp(bool toAllOnCan, quint32 imageSize)
{
    Commands *commands = mTarget->commands();
    const FW_RX_PARAMS fw = mTarget->lastFirmware();
    QStringList printed;
    // Stands unless a signal changes it, so a wait that ends by itself counts as a timeout.
    Result result = TimedOut;
    QEventLoop loop;
    const auto collector = QObject::connect(commands, &Commands::printReceived, &loop,
                                            [&printed](const QString &text) { printed.append(text); });
    QObject::connect(commands, &Commands::eraseNewAppResReceived, &loop, [&](bool ok) {
        result = ok ? Confirmed : Refused;
        loop.quit();
    });
    QObject::connect(mTarget, &UploadTarget::linkLost, &loop, [&] {
        result = LinkLost;
        loop.quit();
    });

    commands->eraseNewApp(toAllOnCan, imageSize, fw.hwType, fw.hw);
    mTarget->report(tr("Erasing buffer"), 0, true);
    // A link lost before the loop runs would call quit() too early to end it, hence this check
    // ahead of the wait.
    if (mTarget->linkOpen())
        mTarget->timing()->run(loop, newAppTimeoutMs);
    else
        result = LinkLost;
    QObject::disconnect(collector);

    QString failure = result == Refused ? tr("Erasing buffer failed") : tr("Erase timed out");
    // What the controller printed during the wait is added only to a refusal, as its likely
    // reason.
    if (result == Refused && !printed.isEmpty())
        failure += QStringLiteral(": ") + printed.join(QLatin1Char(' '));
    return finish(result, failure);
}

bool FlashEraser::eraseBootloader(bool toAllOnCan)
{
    Commands *commands = mTarget->commands();
    const FW_RX_PARAMS fw = mTarget->lastFirmware();
    // Declared before the loop, so the loop and its connections are gone before the captured
    // result is.
    Result result = TimedOut;
    QEventLoop loop;
    QObject::connect(commands, &Commands::eraseBootloaderResReceived, &loop, [&](bool ok) {
        result = ok ? Confirmed : Refused;
        loop.quit();
    });
    QObject::connect(mTarget, &UploadTarget::linkLost, &loop, [&] {
        result = LinkLost;
        loop.quit();
    });

    commands->eraseBootloader(toAllOnCan, fw.hwType, fw.hw);
    mTarget->report(tr("Erasing bootloader..."), 0, true);
    if (mTarget->linkOpen())
        mTarget->timing()->run(loop, bootloaderTimeoutMs);
    else
        result = LinkLost;

    return finish(result, result == Refused ? tr("Erasing bootloader failed") : tr("Erase timed out"));
}

bool FlashEraser::finish(Result result, const QString &failure)
{
    if (result == Confirmed) {
        mTarget->report(tr("Erase done"), 0, false);
        return true;
    }
    const QString text = result == LinkLost ? tr("Firmware upload failed: the connection closed") : failure;
    qCWarning(lcFirmware) << "Erase failed:" << text;
    mTarget->refuse(tr("Firmware Upload"), text);
    mTarget->report(text, 0, false);
    return false;
}
