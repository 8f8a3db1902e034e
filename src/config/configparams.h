#ifndef BRINDLOW_CONFIG_CONFIGPARAMS_H
#define BRINDLOW_CONFIG_CONFIGPARAMS_H

#include "config/configparam.h"
#include "protocol/vbytearray.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>

class QXmlStreamReader;
class QXmlStreamWriter;

// A named set of configuration parameters (motor, app, a custom
// configuration, the info and firmware sets). It stores the records, gates
// and announces value changes, serialises the values to the controller's byte
// layout and reads and writes the description and value files.
class ConfigParams : public QObject
{
    Q_OBJECT

public:
    using Subgroup = QPair<QString, QStringList>;
    using Group = QPair<QString, QList<Subgroup>>;

    explicit ConfigParams(QObject *parent = nullptr);

    // Copies the parameters, orders, update gating and status text; keeps this
    // set's grouping, configuration version, counters, parent and connections.
    ConfigParams &operator=(const ConfigParams &other);
    // Takes over `source`'s description: parameters, their order, the
    // serialisation order, the grouping and the reader status. The state of
    // the session (the update-only name, whether updates are on) stays.
    void takeDescription(ConfigParams &source);

    // A description read when the set is first used rather than now: `load`
    // runs once, before anything reads or changes the set's parameters, its
    // orders, grouping or status, so the set behaves as if it had been read
    // at once. Reading the descriptions at start-up would delay the window.
    void setPendingDescription(std::function<void()> load);
    bool hasPendingDescription() const { return bool(mPendingDescription); }
    // Drops a pending description unread (its reader is replacing it).
    void dropPendingDescription() { mPendingDescription = nullptr; }
    // Runs a pending description's reader now; nothing when none waits.
    void loadPendingDescription() const;

    // Storage
    Q_INVOKABLE void addParam(const QString &name, ConfigParam param);
    Q_INVOKABLE void deleteParam(const QString &name);
    Q_INVOKABLE void clearParams();
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE bool hasParam(const QString &name) const;
    ConfigParam *getParam(const QString &name);
    Q_INVOKABLE ConfigParam getParamCopy(const QString &name) const;
    Q_INVOKABLE QStringList getParamOrder() const;
    QStringList getSerializeOrder() const;
    void setLongName(const QString &name, const QString &text);
    void setDescription(const QString &name, const QString &text);
    void setParamReadOnly(const QString &name, bool readOnly);
    Q_INVOKABLE void setUpdateOnly(const QString &name);
    Q_INVOKABLE QString getUpdateOnly() const;
    Q_INVOKABLE void setUpdatesEnabled(bool enabled);
    Q_INVOKABLE bool getUpdatesEnabled() const;
    int getConfigVersion() const;
    int updateCnt() const;
    // Outcome text of the last file operation ("OK", "Error" or why it failed).
    Q_INVOKABLE QString xmlStatus() const;
    Q_INVOKABLE bool testXml(QString fileName, QString configName);

    // Type tests
    Q_INVOKABLE bool isParamDouble(const QString &name) const;
    Q_INVOKABLE bool isParamInt(const QString &name) const;
    Q_INVOKABLE bool isParamQString(const QString &name) const;
    Q_INVOKABLE bool isParamEnum(const QString &name) const;
    Q_INVOKABLE bool isParamBool(const QString &name) const;
    Q_INVOKABLE bool isParamBitfield(const QString &name) const;
    Q_INVOKABLE bool isParamReadOnly(const QString &name) const;

    // Getters
    Q_INVOKABLE double getParamDouble(const QString &name) const;
    Q_INVOKABLE int getParamInt(const QString &name) const;
    Q_INVOKABLE int getParamEnum(const QString &name) const;
    Q_INVOKABLE QString getParamQString(const QString &name) const;
    Q_INVOKABLE bool getParamBool(const QString &name) const;
    Q_INVOKABLE double getParamMaxDouble(const QString &name) const;
    Q_INVOKABLE double getParamMinDouble(const QString &name) const;
    Q_INVOKABLE double getParamStepDouble(const QString &name) const;
    Q_INVOKABLE int getParamDecimalsDouble(const QString &name) const;
    Q_INVOKABLE int getParamMaxInt(const QString &name) const;
    Q_INVOKABLE int getParamMinInt(const QString &name) const;
    Q_INVOKABLE int getParamStepInt(const QString &name) const;
    Q_INVOKABLE int getParamMaxLen(const QString &name) const;
    Q_INVOKABLE QStringList getParamEnumNames(const QString &name) const;
    Q_INVOKABLE QString getLongName(const QString &name) const;
    Q_INVOKABLE QString getDescription(const QString &name) const;
    Q_INVOKABLE double getParamEditorScale(const QString &name) const;
    Q_INVOKABLE QString getParamSuffix(const QString &name) const;
    Q_INVOKABLE bool getParamEditAsPercentage(const QString &name) const;
    Q_INVOKABLE bool getParamShowDisplay(const QString &name) const;
    Q_INVOKABLE bool getParamTransmittable(const QString &name) const;

    // Binary layout
    Q_INVOKABLE void serialize(VByteArray &vb);
    Q_INVOKABLE bool deSerialize(VByteArray &vb);
    Q_INVOKABLE quint32 getSignature() const;
    void getParamSerial(VByteArray &vb, const QString &name) const;
    void setParamSerial(VByteArray &vb, const QString &name, QObject *src = nullptr);

    // Comparison and grouping
    QStringList checkDifference(ConfigParams *other) const;
    Q_INVOKABLE QStringList getParamGroups() const;
    Q_INVOKABLE QStringList getParamSubgroups(QString group) const;
    Q_INVOKABLE QStringList getParamsFromSubgroup(QString group, QString subgroup) const;
    void addParamGroup(QString groupName);
    bool addParamSubgroup(QString groupName, QString subgroupName);
    bool addParamToSubgroup(QString groupName, QString subgroupName, QString paramName);

    // Description files
    void getParamsXML(QXmlStreamWriter &writer) const;
    bool setParamsXML(QXmlStreamReader &reader);
    bool saveParamsXml(QString fileName);
    bool loadParamsXml(QString fileName);
    bool loadCompressedParamsXml(QByteArray data);

    // Value files and compressed value strings
    void getXML(QXmlStreamWriter &writer, QString configName) const;
    // The value file saveXml writes, as text.
    QByteArray xmlText(const QString &configName) const;
    bool setXML(QXmlStreamReader &reader, QString configName);
    Q_INVOKABLE bool saveXml(QString fileName, QString configName);
    Q_INVOKABLE bool loadXml(QString fileName, QString configName);
    QString saveCompressed(QString configName) const;
    bool loadCompressed(QString data, QString configName);
    bool renamedParam(QString name, double value, QString *newName, double *newValue) const;
    bool applyRenamedParam(QString name, double value);

Q_SIGNALS:
    void paramChangedDouble(QObject *src, QString name, double newParam);
    void paramChangedInt(QObject *src, QString name, int newParam);
    void paramChangedEnum(QObject *src, QString name, int newParam);
    void paramChangedQString(QObject *src, QString name, QString newParam);
    void paramChangedBool(QObject *src, QString name, bool newParam);
    void updateRequested();
    void updateRequestDefault();
    void updated();
    void savingXml();

public Q_SLOTS:
    void updateParamDouble(QString name, double param, QObject *src = nullptr);
    void updateParamInt(QString name, int param, QObject *src = nullptr);
    void updateParamEnum(QString name, int param, QObject *src = nullptr);
    void updateParamString(QString name, QString param, QObject *src = nullptr);
    void updateParamBool(QString name, bool param, QObject *src = nullptr);
    void updateParamFromOther(QString name, const ConfigParam &other, QObject *src = nullptr);
    void requestUpdate();
    void requestUpdateDefault();
    void updateDone();

private:
    // Record lookup that logs "not found" for a missing name.
    const ConfigParam *find(const QString &name) const;
    // As find(), and logs "wrong type" unless the record's kind is accepted.
    const ConfigParam *findTyped(const QString &name, std::initializer_list<int> accepted) const;
    bool hasType(const QString &name, int type) const;
    // The record an update may change, or null when the update gating, a
    // missing name or a wrong kind forbids it (logging as the last two do).
    ConfigParam *updatable(const QString &name, std::initializer_list<int> accepted);
    bool updateAllowed(const QString &name) const;
    // Emits the change signal of the record's kind with its stored value.
    void emitChanged(QObject *src, const QString &name, const ConfigParam &p);
    QByteArray layoutText() const;
    void readParam(QXmlStreamReader &reader, bool &allKnown);
    void readGrouping(QXmlStreamReader &reader, bool &allKnown);
    void readGroup(QXmlStreamReader &reader, bool &allKnown);
    void readSubgroup(QXmlStreamReader &reader, const QString &group, bool &allKnown);
    void skipUnknown(QXmlStreamReader &reader, bool &allKnown);
    void setFailure(const QString &text);
    void readValue(const QString &name, const QString &text);
    // The records for a change of a value. A copy of the set shares the
    // table until one side changes it, and the change copies it: the serial
    // plan, pointing into the shared table, goes first.
    QHash<QString, ConfigParam> &changeRecords();
    // The records in serialisation order (null for a name without one), so
    // a configuration sent or received looks each name up once per layout
    // rather than once per transfer. The pointers stay valid while the
    // table is neither restructured nor copied away from this set: every
    // function that restructures it or the order drops the plan, and so
    // does changeRecords() before the table is copied.
    const QList<const ConfigParam *> &serialPlan();
    void dropSerialPlan() { mSerialPlanReady = false; }
    // Appends one value in its wire form.
    static void appendSerial(VByteArray &vb, const QString &name, const ConfigParam &p);
    // Takes one value of record `p` from the front of `vb` and stores it
    // when updates allow it and it differs.
    void takeSerial(VByteArray &vb, const QString &name, const ConfigParam *p, QObject *src);
    // Every function that touches the description starts with this.
    void ensureDescription() const
    {
        if (mPendingDescription)
            loadPendingDescription();
    }

    QHash<QString, ConfigParam> mParams;
    QStringList mParamOrder;
    QString mUpdateOnlyName;
    bool mUpdatesEnabled = true;
    QStringList mSerializeOrder;
    // getSignature's result, dropped by whatever may change the layout: the
    // signature is asked for on every configuration sent or received.
    mutable std::optional<quint32> mSignature;
    QString mXmlStatus;
    QList<Group> mParamGrouping;
    int mConfigVersion = 4;
    int mUpdateCnt = 0;
    mutable std::function<void()> mPendingDescription;
    QList<const ConfigParam *> mSerialPlan;
    bool mSerialPlanReady = false;
};

#endif // BRINDLOW_CONFIG_CONFIGPARAMS_H
