// The CAN batch set-up operations of the Utility facade.
#include "utility.h"

#include "session/ruxointerface.h"
#include "setup/canbatch.h"

// Last step shared by the forwarders here and in the detection group that collect a SetupFailure
// for the dialog. They call it whatever the result was, because an empty failure shows nothing; a
// false result with an empty failure therefore stays silent.
void Utility::showSetupFailure(RuxoInterface *ruxo, const SetupFailure &failure)
{
    // ruxo is dereferenced only when there is something to show.
    if (!failure.isEmpty())
        ruxo->emitMessageDialog(failure.title, failure.text, false, false);
}

// The one operation of the group that tells its outcome, good or bad, on the
// status line rather than in the window's message.
bool Utility::canUpdateBaudAllBlocking(RuxoInterface *ruxo, int newBaud)
{
    SetupFailure failure;
    const bool ok = CanBatch::canUpdateBaudAllBlocking(ruxo, newBaud, &failure);
    // The result picks the text, not failure.isEmpty(), so one status line goes out on either
    // outcome. Calling showSetupFailure as well would report a failure twice.
    ruxo->emitStatusMessage(ok ? tr("Baud update OK!") : failure.text, ok);
    return ok;
}

// No SetupFailure is collected here, so the caller has only the returned list to go by.
QVector<int> Utility::scanCanRuxoOnly(RuxoInterface *ruxo)
{
    return CanBatch::scanCanRuxoOnly(ruxo);
}

bool Utility::checkFwCompatibility(RuxoInterface *ruxo)
{
    return CanBatch::checkFwCompatibility(ruxo);
}

bool Utility::isConnectedToHwRuxo(RuxoInterface *ruxo)
{
    return CanBatch::isConnectedToHwRuxo(ruxo);
}

bool Utility::resetInputCan(RuxoInterface *ruxo, QVector<int> canIds)
{
    SetupFailure failure;
    // The operation has to run first, since it may fill the failure that the next line shows; the
    // result is held until the dialog request has gone out.
    const auto result = CanBatch::resetInputCan(ruxo, canIds, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

// cutStart and cutEnd are both doubles, so swapping them still compiles; keep the order the same
// through to CanBatch.
bool Utility::setBatteryCutCan(RuxoInterface *ruxo, QVector<int> canIds, double cutStart, double cutEnd)
{
    SetupFailure failure;
    const auto result = CanBatch::setBatteryCutCan(ruxo, canIds, cutStart, cutEnd, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

bool Utility::setBatteryCutCanFromCurrentConfig(RuxoInterface *ruxo, QVector<int> canIds, bool cautious)
{
    SetupFailure failure;
    const auto result = CanBatch::setBatteryCutCanFromCurrentConfig(ruxo, canIds, cautious, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

bool Utility::setMcParamsFromCurrentConfigAllCan(RuxoInterface *ruxo, QVector<int> canIds, QStringList params)
{
    SetupFailure failure;
    const auto result = CanBatch::setMcParamsFromCurrentConfigAllCan(ruxo, canIds, params, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

bool Utility::setInvertDirection(RuxoInterface *ruxo, int canId, bool inverted)
{
    SetupFailure failure;
    const auto result = CanBatch::setInvertDirection(ruxo, canId, inverted, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

// A single bool leaves no room for a failed read beside the direction. readInvertDirection returns
// "ok" and "inverted" separately for callers that must tell them apart.
bool Utility::getInvertDirection(RuxoInterface *ruxo, int canId)
{
    SetupFailure failure;
    const auto result = CanBatch::getInvertDirection(ruxo, canId, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

QString Utility::testDirection(RuxoInterface *ruxo, int canId, double duty, int ms)
{
    SetupFailure failure;
    const auto result = CanBatch::testDirection(ruxo, canId, duty, ms, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

// The three adjacent flags are passed on in the order can, mc, app; a mix-up would compile
// unnoticed.
bool Utility::restoreConfAll(RuxoInterface *ruxo, bool can, bool mc, bool app)
{
    SetupFailure failure;
    const auto result = CanBatch::restoreConfAll(ruxo, can, mc, app, &failure);
    showSetupFailure(ruxo, failure);
    return result;
}

QString Utility::readInternalImuType(RuxoInterface *ruxo)
{
    return CanBatch::readInternalImuType(ruxo);
}
