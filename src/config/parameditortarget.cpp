/*
 * Holds the chosen set and name; a setter that changes either one signals it and then calls the
 * subclass's update(), which can read the new pair through record().
 */
#include "config/parameditortarget.h"

#include "config/configparams.h"

ConfigParams *ParamEditorTarget::params() const
{
    return mParams;
}

void ParamEditorTarget::setParams(ConfigParams *params)
{
    if (mParams == params)
        return;
    mParams = params;
    Q_EMIT paramsChanged();
    update();
}

void ParamEditorTarget::setParamName(const QString &name)
{
    if (mName == name)
        return;
    mName = name;
    Q_EMIT paramNameChanged();
    update();
}

ConfigParam ParamEditorTarget::record() const
{
    // mParams is a QPointer, so a destroyed set reads as null here.
    return mParams && mParams->hasParam(mName) ? mParams->getParamCopy(mName) : ConfigParam();
}
