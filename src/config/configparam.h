#ifndef BRINDLOW_CONFIG_CONFIGPARAM_H
#define BRINDLOW_CONFIG_CONFIGPARAM_H

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// Kind of a parameter. The numbers enter the layout signature as decimal
// text, so they are part of the protocol and must never be renumbered.
enum ConfigParamType {
    CFG_T_UNDEFINED = 0,
    CFG_T_DOUBLE = 1,
    CFG_T_INT = 2,
    CFG_T_QSTRING = 3,
    CFG_T_ENUM = 4,
    CFG_T_BOOL = 5,
    CFG_T_BITFIELD = 6,
};

// How a double or int value is encoded on the wire. Same rule as above:
// the numbers are part of the layout signature.
enum ConfigParamTx {
    CFG_TX_UNDEFINED = 0,
    CFG_TX_UINT8 = 1,
    CFG_TX_INT8 = 2,
    CFG_TX_UINT16 = 3,
    CFG_TX_INT16 = 4,
    CFG_TX_UINT32 = 5,
    CFG_TX_INT32 = 6,
    CFG_TX_DOUBLE16 = 7,
    CFG_TX_DOUBLE32 = 8,
    CFG_TX_DOUBLE32_AUTO = 9,
};

// One parameter of a configuration: its value, what an editor needs to show
// and bound it, and how it travels to and from the controller. The name is
// the key in the owning set, not a field here.
class ConfigParam
{
    Q_GADGET
    Q_PROPERTY(QString longName MEMBER longName)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString cDefine MEMBER cDefine)
    Q_PROPERTY(double valDouble MEMBER valDouble)
    Q_PROPERTY(int valInt MEMBER valInt)
    Q_PROPERTY(QString valString MEMBER valString)

public:
    ConfigParam() = default;
    ConfigParam(const ConfigParam &other) = default;
    ConfigParam &operator=(const ConfigParam &other) = default;
    ConfigParam &operator=(ConfigParam &&other) noexcept;

    // Restores every field to the value of a new record, except valString.
    void reset();

    qint32 type = CFG_T_UNDEFINED;
    QString longName = QStringLiteral("none");
    QString description = QStringLiteral("TODO");
    QString cDefine;
    double valDouble = 0.0;
    qint32 valInt = 0;
    QString valString;
    QStringList enumNames;
    double maxDouble = 99.0;
    double minDouble = 0.0;
    double stepDouble = 1.0;
    qint32 editorDecimalsDouble = 2;
    qint32 maxInt = 99;
    qint32 minInt = 0;
    qint32 stepInt = 1;
    qint32 maxLen = 0;
    qint32 vTx = CFG_TX_UNDEFINED;
    double vTxDoubleScale = 1.0;
    QString suffix;
    double editorScale = 1.0;
    bool editAsPercentage = false;
    bool showDisplay = false;
    bool transmittable = true;
    bool readOnly = false;
};

Q_DECLARE_METATYPE(ConfigParam)

#endif // BRINDLOW_CONFIG_CONFIGPARAM_H
