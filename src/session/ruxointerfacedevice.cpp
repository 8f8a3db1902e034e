// What the connected board carries besides its motor and app configurations,
// and the session's reactions to configuration replies.

#include "ruxointerface.h"

#include "config/configparams.h"
#include "commands/commands.h"
#include "session/devicecontent.h"
#include "session/firmwarehandshake.h"

#include <QTimer>

// Needs mContent, mCommands and both configuration sets to exist already, since it connects to
// their signals. Dialogs and progress of the content loader leave through the session's own
// signals.
void RuxoInterface::setUpDeviceContent()
{
    connect(mContent, &DeviceContent::statusMessage, this, &RuxoInterface::statusMessage);
    connect(mContent, &DeviceContent::messageDialog, this, &RuxoInterface::messageDialog);
    connect(mContent, &DeviceContent::qmlLoadDone, this, &RuxoInterface::qmlLoadDone);
    connect(mContent, &DeviceContent::customConfigLoadDone, this, &RuxoInterface::customConfigLoadDone);

    mCustomConfigTimer = new QTimer(this);
    mCustomConfigTimer->setObjectName(QStringLiteral("customConfigTimer"));
    mCustomConfigTimer->setInterval(customConfigRetryMs);
    connect(mCustomConfigTimer, &QTimer::timeout, this, &RuxoInterface::requestMissingCustomConfigs);
    // The timer runs for the whole session, connected or not; the slot itself checks the port on
    // each tick.
    mCustomConfigTimer->start();

    connect(mCommands, &Commands::customConfigRx, this, &RuxoInterface::customConfigRx);
    connect(mCommands, &Commands::ackReceived, this, &RuxoInterface::ackReceived);
    connect(mMcConfig, &ConfigParams::updated, this, &RuxoInterface::mcconfUpdated);
    connect(mAppConfig, &ConfigParams::updated, this, &RuxoInterface::appconfUpdated);
    connect(mCommands, &Commands::customConfigAckReceived, this, [this](int confId) {
        Q_EMIT statusMessage(tr("%1 write OK").arg(mContent->customName(confId)), true);
    });
}

void RuxoInterface::requestMissingCustomConfigs()
{
    if (!isPortConnected())
        return;
    for (int i = 0; i < mContent->customConfigNum(); ++i) {
        // A count of zero means that no values have arrived yet, so a lost reply is simply asked
        // for again on the next tick. With counts 1, 0 and 2, only configuration 1 is requested.
        if (mContent->customConfig(i)->updateCnt() == 0)
            mCommands->customConfigGet(i, false);
    }
}

int RuxoInterface::customConfigNum() const
{
    return mContent->customConfigNum();
}

bool RuxoInterface::customConfigsLoaded() const
{
    return mContent->customConfigsLoaded();
}

bool RuxoInterface::customConfigRxDone() const
{
    return mContent->customConfigRxDone();
}

ConfigParams *RuxoInterface::customConfig(int configNum) const
{
    return mContent->customConfig(configNum);
}

bool RuxoInterface::qmlHwLoaded() const
{
    return mContent->qmlHwLoaded();
}

bool RuxoInterface::qmlAppLoaded() const
{
    return mContent->qmlAppLoaded();
}

QString RuxoInterface::qmlHw() const
{
    return mContent->qmlHw();
}

QString RuxoInterface::qmlApp() const
{
    return mContent->qmlApp();
}

int RuxoInterface::qmlAppCount() const
{
    return mContent->qmlAppCount();
}

QString RuxoInterface::qmlAppAt(int index) const
{
    return mContent->qmlAppAt(index);
}

QString RuxoInterface::qmlAppName(int index) const
{
    return mContent->qmlAppName(index);
}

void RuxoInterface::customConfigRx(int confInd, const QByteArray &data)
{
    // The migration check follows only configuration 0, the one snapshotCustomModule saves, and
    // only once the values were accepted, because the check compares the snapshot with them.
    if (mContent->takeCustomValues(confInd, data) && confInd == 0)
        configMigrationCheckCustom();
}

void RuxoInterface::ackReceived(const QString &ackType)
{
    Q_EMIT statusMessage(ackType, true);
}

void RuxoInterface::mcconfUpdated()
{
    // The status line appears on each update of the motor set, while the dialog below needs a
    // connected board whose firmware version has been received.
    Q_EMIT statusMessage(tr("Motor config updated"), true);
    const FW_RX_PARAMS fw = mHandshake->lastParams();
    // The minor number counts only within major 5: 5.2 gives false, 5.3 and 6.0 give true.
    // Comparing the minor alone would turn 6.0 away.
    const bool recentFirmware = fw.major > 5 || (fw.major == 5 && fw.minor >= 3);
    // A set whose configuration version is 4 counts as matching and raises no dialog.
    if (!isPortConnected() || !mFwRx || !recentFirmware || mMcConfig->getConfigVersion() == 4)
        return;
    Q_EMIT messageDialog(
        tr("Configuration Loaded"),
        tr("The loaded motor configuration file is from a different firmware and/or different version of "
           "Brindlow Tool. If it does not work properly you should run the motor wizard again or re-measure "
           "the parameters manually.") +
            QStringLiteral("\n\n") +
            tr("When updating firmware it is always best to reset to the default configuration and run the "
               "detection and/or wizards again."),
        false, false);
}

void RuxoInterface::appconfUpdated()
{
    Q_EMIT statusMessage(tr("App config updated"), true);
}
