#ifndef BRINDLOW_CONFIG_PARAMEDITORTARGET_H
#define BRINDLOW_CONFIG_PARAMEDITORTARGET_H

#include "config/configparam.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ConfigParams;

// The parameter one editor shows: a set and a name, given by QML. What the
// editor needs of it is worked out again whenever either changes.
class ParamEditorTarget : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConfigParams *params READ params WRITE setParams NOTIFY paramsChanged)
    Q_PROPERTY(QString paramName READ paramName WRITE setParamName NOTIFY paramNameChanged)

public:
    ConfigParams *params() const;
    void setParams(ConfigParams *params);
    QString paramName() const { return mName; }
    void setParamName(const QString &name);

Q_SIGNALS:
    void paramsChanged();
    void paramNameChanged();

protected:
    using QObject::QObject;

    // The parameter's record, or a record of no kind when there is none.
    ConfigParam record() const;
    virtual void update() = 0;

private:
    QPointer<ConfigParams> mParams;
    QString mName;
};

#endif // BRINDLOW_CONFIG_PARAMEDITORTARGET_H
