/*
 * Writes the relay's address into the board's first custom configuration and reports through
 * setUp() whether the board took it. enable() waits, if needed, until the configurations have
 * loaded and then calls itself again; mDeferred holds that one waiting connection. A write starts
 * mAckTimer, and either onAck() or onAckTimeout() ends the wait, so the running timer doubles as
 * the flag for a pending write.
 */
#include "hubdevicesetup.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "session/ruxointerface.h"

#include <QTimer>

namespace {

const QString useHub = QStringLiteral("use_tcp_hub");
const QString hubUrl = QStringLiteral("tcp_hub_url");
const QString hubPort = QStringLiteral("tcp_hub_port");

} // namespace

HubDeviceSetup::HubDeviceSetup(RuxoInterface *ruxo, QObject *parent)
    : QObject(parent)
    , mRuxo(ruxo)
    , mAckTimer(new QTimer(this))
{
    mAckTimer->setSingleShot(true);
    mAckTimer->setTimerType(Qt::PreciseTimer);
    connect(mAckTimer, &QTimer::timeout, this, &HubDeviceSetup::onAckTimeout);
    connect(mRuxo->commands(), &Commands::customConfigAckReceived, this, &HubDeviceSetup::onAck);
}

bool HubDeviceSetup::isWaitingForAck() const
{
    return mAckTimer->isActive();
}

void HubDeviceSetup::dropPending()
{
    if (mDeferred)
        disconnect(mDeferred);
    mDeferred = {};
}

void HubDeviceSetup::enable(const QString &relayHost, int relayPort)
{
    dropPending();
    if (!mRuxo->customConfigRxDone()) {
        // Dropping the connection first makes this a one-shot: a later reload of the
        // configurations must not write the settings again.
        mDeferred = connect(mRuxo, &RuxoInterface::customConfigLoadDone, this, [this, relayHost, relayPort] {
            dropPending();
            enable(relayHost, relayPort);
        });
        return;
    }
    ConfigParams *config = mRuxo->customConfigNum() > 0 ? mRuxo->customConfig(0) : nullptr;
    // The parameters are checked before the first one is changed, so a configuration lacking one
    // of them stays untouched.
    if (!config || !config->hasParam(useHub) || !config->hasParam(hubUrl) || !config->hasParam(hubPort))
        return;
    if (config->getParamBool(useHub) && config->getParamQString(hubUrl) == relayHost &&
        config->getParamInt(hubPort) == relayPort) {
        Q_EMIT setUp(false,
                     tr("The device's hub was already on, waiting at %1:%2.").arg(relayHost).arg(relayPort));
        return;
    }
    config->updateParamBool(useHub, true);
    config->updateParamString(hubUrl, relayHost);
    config->updateParamInt(hubPort, relayPort);
    mDoneText = tr("Turned the device's hub on, waiting at %1:%2. It takes effect when the device restarts.")
                    .arg(relayHost)
                    .arg(relayPort);
    // Waited for without blocking: the pairing's result is already shown.
    mAckTimer->start(ackTimeoutMs);
    // The timer already runs at this point, because onAck() ignores an acknowledgement that
    // arrives while it is stopped.
    mRuxo->commands()->customConfigSet(0, config);
}

void HubDeviceSetup::onAck(int confId)
{
    // An acknowledgement for another configuration, or one that comes after the timeout, does not
    // count.
    if (confId != 0 || !mAckTimer->isActive())
        return;
    mAckTimer->stop();
    mRuxo->emitStatusMessage(mDoneText, true);
    Q_EMIT setUp(true, mDoneText);
}

void HubDeviceSetup::onAckTimeout()
{
    mAckTimer->stop();
    const QString text = tr("The device did not confirm its hub settings.");
    mRuxo->emitStatusMessage(text, false);
    Q_EMIT setUp(false, text);
}
