// The CAN batch set-up operations of the Utility facade.
#include "utility.h"

#include "setup/canbatch.h"

bool Utility::canUpdateBaudAllBlocking(RuxoInterface *ruxo, int newBaud)
{
    return CanBatch::canUpdateBaudAllBlocking(ruxo, newBaud);
}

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
    return CanBatch::resetInputCan(ruxo, canIds);
}

bool Utility::setBatteryCutCan(RuxoInterface *ruxo, QVector<int> canIds, double cutStart, double cutEnd)
{
    return CanBatch::setBatteryCutCan(ruxo, canIds, cutStart, cutEnd);
}

bool Utility::setBatteryCutCanFromCurrentConfig(RuxoInterface *ruxo, QVector<int> canIds, bool cautious)
{
    return CanBatch::setBatteryCutCanFromCurrentConfig(ruxo, canIds, cautious);
}

bool Utility::setMcParamsFromCurrentConfigAllCan(RuxoInterface *ruxo, QVector<int> canIds, QStringList params)
{
    return CanBatch::setMcParamsFromCurrentConfigAllCan(ruxo, canIds, params);
}

bool Utility::setInvertDirection(RuxoInterface *ruxo, int canId, bool inverted)
{
    return CanBatch::setInvertDirection(ruxo, canId, inverted);
}

bool Utility::getInvertDirection(RuxoInterface *ruxo, int canId)
{
    return CanBatch::getInvertDirection(ruxo, canId);
}

QString Utility::testDirection(RuxoInterface *ruxo, int canId, double duty, int ms)
{
    return CanBatch::testDirection(ruxo, canId, duty, ms);
}

bool Utility::restoreConfAll(RuxoInterface *ruxo, bool can, bool mc, bool app)
{
    return CanBatch::restoreConfAll(ruxo, can, mc, app);
}

QString Utility::readInternalImuType(RuxoInterface *ruxo)
{
    return CanBatch::readInternalImuType(ruxo);
}
