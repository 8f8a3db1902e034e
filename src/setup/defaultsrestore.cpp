/*
 * Restores defaults on the connected controller and then on each id found by a scan, stopping at
 * the first failed step. A step saves the CAN settings out of the app working copy, writes the
 * motor defaults, reads the app defaults, puts the saved settings back and writes the result. At
 * the end, failed or not, the former target is restored and both configurations are requested
 * again.
 */
#include "defaultsrestore.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/ruxointerface.h"
#include "setup/canbatch.h"
#include "setup/directtarget.h"
#include "setup/setuplog.h"

#include <QPair>

namespace DefaultsRestore {

namespace {

// The app settings a restore keeps, where the layout has them.
const QStringList keptNames{
    QStringLiteral("controller_id"),     QStringLiteral("can_baud_rate"),
    QStringLiteral("can_status_rate_1"), QStringLiteral("can_status_msgs_r1"),
    QStringLiteral("can_status_rate_2"), QStringLiteral("can_status_msgs_r2"),
    QStringLiteral("send_can_status"),
};

bool waitUpdated(ConfigParams *set)
{
    return SignalWait::waitSignal(set, QStringLiteral("2updated()"), CanBatch::waits().replyMs);
}

bool restoreStep(RuxoInterface *ruxo, SetupFailure *failure)
{
    if (!CanBatch::isConnectedToHwRuxo(ruxo))
        return true;
    if (!CanBatch::checkFwCompatibility(ruxo)) {
        CanBatch::refuseFirmware(failure);
        return false;
    }
    Commands *commands = ruxo->commands();
    ConfigParams *app = ruxo->appConfig();
    commands->getAppConf();
    if (!waitUpdated(app))
        return false;
    QList<QPair<QString, ConfigParam>> kept;
    for (const QString &name : keptNames) {
        // A setting absent from this controller's layout is not saved and so is not put back later
        // either.
        if (app->hasParam(name))
            kept.append({name, app->getParamCopy(name)});
    }
    commands->getMcconfDefault();
    // A missing reply or acknowledgement ends the step before the app defaults are requested, and
    // motor defaults that did not arrive are not written.
    if (!waitUpdated(ruxo->mcConfig()) || !ConfirmedWrite::send(commands, ConfirmedWrite::Config::Motor))
        return false;
    commands->getAppConfDefault();
    if (!waitUpdated(app))
        return false;
    for (const auto &[name, param] : std::as_const(kept))
        app->updateParamFromOther(name, param, nullptr);
    return ConfirmedWrite::send(commands, ConfirmedWrite::Config::App);
}

} // namespace

bool restoreKeepingCan(RuxoInterface *ruxo, SetupFailure *failure)
{
    const QVector<int> ids = CanBatch::scanCanRuxoOnly(ruxo);
    DirectTarget target(ruxo);
    target.select(-1);
    bool ok = restoreStep(ruxo, failure);
    for (int id : ids) {
        if (!ok)
            break;
        target.select(id);
        ok = restoreStep(ruxo, failure);
    }
    target.restoreTarget();
    Commands *commands = ruxo->commands();
    commands->getMcconf();
    const bool mcRead = waitUpdated(ruxo->mcConfig());
    commands->getAppConf();
    // Both reads are finished before their results are combined, so a failed motor read does not
    // skip the app read.
    const bool appRead = waitUpdated(ruxo->appConfig());
    target.endIgnore();
    if (!ok)
        qCWarning(lcSetup)
            << "restoring the default configurations stopped at a controller that did not answer";
    return ok && mcRead && appRead;
}

} // namespace DefaultsRestore
