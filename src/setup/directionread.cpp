/*
 * Reads a controller's motor configuration by switching the forwarding target for a moment, then
 * reads the earlier controller's again, because both land in the same session configuration.
 */
#include "directionread.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/ruxointerface.h"
#include "setup/canbatch.h"
#include "setup/directtarget.h"

namespace DirectionRead {

namespace {

bool readMotor(RuxoInterface *ruxo)
{
    ruxo->commands()->getMcconf();
    return SignalWait::waitSignal(ruxo->mcConfig(), QStringLiteral("2updated()"), CanBatch::waits().replyMs);
}

} // namespace

QVariantMap readInverted(RuxoInterface *ruxo, int canId, SetupFailure *failure)
{
    DirectTarget target(ruxo);
    target.select(canId);
    bool ok = false;
    bool inverted = false;
    if (CanBatch::checkFwCompatibility(ruxo)) {
        ok = readMotor(ruxo);
        // After a timeout this is merely the value held before, so it counts only together with
        // "ok".
        inverted = ruxo->mcConfig()->getParamBool(QStringLiteral("m_invert_direction"));
        target.restoreTarget();
        readMotor(ruxo);
    } else {
        CanBatch::refuseFirmware(failure);
        target.restoreTarget();
    }
    target.endIgnore();
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("inverted"), inverted}};
}

} // namespace DirectionRead
