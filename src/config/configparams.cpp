/*
 * Keeps typed parameter records in a hash keyed by name and hands out their values, limits and
 * change signals. Getters go through find or findTyped, which log a missing name or wrong kind and
 * leave the getter to return a neutral default. Updates go through updatable, which applies the
 * gating and the kind check; they then store and announce a value only when it differs. Methods
 * that touch the description first run any pending loader, and those that restructure the table
 * drop the serial plan, whose pointers lead into it.
 */
#include "config/configparams.h"
#include "config/configlog.h"
#include "config/configutility.h"

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <utility>

ConfigParams::ConfigParams(QObject *parent)
    : QObject(parent)
    , mXmlStatus(tr("OK"))
{
}

ConfigParams &ConfigParams::operator=(const ConfigParams &other)
{
    // Both pending readers run before the copy. The other set's records would otherwise be missing
    // from it, and this set's own reader would run later and overwrite what was copied.
    other.ensureDescription();
    ensureDescription();
    if (this == &other)
        return *this;
    dropSerialPlan();
    mParams = other.mParams;
    mParamOrder = other.mParamOrder;
    mUpdateOnlyName = other.mUpdateOnlyName;
    mUpdatesEnabled = other.mUpdatesEnabled;
    mSerializeOrder = other.mSerializeOrder;
    mSignature = other.mSignature;
    mXmlStatus = other.mXmlStatus;
    return *this;
}

// Swaps rather than copies, so the source is left holding this set's former parameters, orders,
// grouping and signature. Only the status text is copied, which leaves the source's own unchanged.
void ConfigParams::takeDescription(ConfigParams &source)
{
    source.ensureDescription();
    ensureDescription();
    if (this == &source)
        return;
    // Each table is about to change owner, so the plans of both sets would point into records they
    // no longer hold.
    dropSerialPlan();
    source.dropSerialPlan();
    mParams.swap(source.mParams);
    mParamOrder.swap(source.mParamOrder);
    mSerializeOrder.swap(source.mSerializeOrder);
    // The cached signature belongs to the layout and travels with it, which saves computing it
    // again.
    std::swap(mSignature, source.mSignature);
    mParamGrouping.swap(source.mParamGrouping);
    mXmlStatus = source.mXmlStatus;
}

void ConfigParams::setPendingDescription(std::function<void()> load)
{
    // A loader that is still waiting is replaced without being run.
    mPendingDescription = std::move(load);
}

void ConfigParams::loadPendingDescription() const
{
    // Taken first: the reader replaces this set's description through the
    // functions that would otherwise run it again.
    const std::function<void()> load = std::exchange(mPendingDescription, nullptr);
    if (load)
        load();
}

// The first record under a name wins; a duplicate is logged and discarded. The serialisation order
// is not touched here, so adding a record does not by itself place it in the byte layout.
void ConfigParams::addParam(const QString &name, ConfigParam param)
{
    ensureDescription();
    if (mParams.contains(name)) {
        qCWarning(lcConfig) << name << "already present.";
        return;
    }
    dropSerialPlan();
    mParams.insert(name, std::move(param));
    mParamOrder.append(name);
    mSignature.reset();
}

void ConfigParams::deleteParam(const QString &name)
{
    ensureDescription();
    dropSerialPlan();
    mParams.remove(name);
    // The name stays in the serialisation order, where the serial plan holds null for a name
    // without a record.
    mParamOrder.removeAll(name);
    mSignature.reset();
}

void ConfigParams::clearParams()
{
    ensureDescription();
    dropSerialPlan();
    mParams.clear();
    mParamOrder.clear();
    mSignature.reset();
}

// Goes further than clearParams by also emptying the serialisation order. Grouping, update gating
// and status text stay as they are.
void ConfigParams::clearAll()
{
    ensureDescription();
    clearParams();
    dropSerialPlan();
    mSerializeOrder.clear();
    mSignature.reset();
}

bool ConfigParams::hasParam(const QString &name) const
{
    ensureDescription();
    return mParams.contains(name);
}

// The pointer leads into the table, so use it before records are added, removed or replaced. The
// signature cache is dropped once per call: a layout change made through a pointer kept beyond the
// next signature calculation would not be noticed.
ConfigParam *ConfigParams::getParam(const QString &name)
{
    ensureDescription();
    // The caller may change the record's layout fields.
    mSignature.reset();
    // Non-const find detaches a table shared with another set first.
    auto it = changeRecords().find(name);
    if (it == mParams.end()) {
        qCWarning(lcConfig) << name << "not found";
        return nullptr;
    }
    return &it.value();
}

// A missing name is logged and gives a default record, recognisable by its type CFG_T_UNDEFINED.
ConfigParam ConfigParams::getParamCopy(const QString &name) const
{
    const ConfigParam *p = find(name);
    return p ? *p : ConfigParam();
}

QStringList ConfigParams::getParamOrder() const
{
    ensureDescription();
    return mParamOrder;
}

QStringList ConfigParams::getSerializeOrder() const
{
    ensureDescription();
    return mSerializeOrder;
}

void ConfigParams::setLongName(const QString &name, const QString &text)
{
    ensureDescription();
    // The contains test is needed because operator[] would insert a default record for an unknown
    // name, one absent from the parameter order. Unknown names are ignored without a log message.
    if (mParams.contains(name))
        changeRecords()[name].longName = text;
}

void ConfigParams::setDescription(const QString &name, const QString &text)
{
    ensureDescription();
    if (mParams.contains(name))
        changeRecords()[name].description = text;
}

// The flag does not take part in the update gating: updatable looks only at the enabled state, the
// update-only name and the kind. Whoever offers editing has to ask isParamReadOnly.
void ConfigParams::setParamReadOnly(const QString &name, bool readOnly)
{
    ensureDescription();
    if (mParams.contains(name))
        changeRecords()[name].readOnly = readOnly;
}

// Limits updates to one parameter until updateDone clears the name. An empty name lifts the limit.
void ConfigParams::setUpdateOnly(const QString &name)
{
    mUpdateOnlyName = name;
}

QString ConfigParams::getUpdateOnly() const
{
    return mUpdateOnlyName;
}

void ConfigParams::setUpdatesEnabled(bool enabled)
{
    mUpdatesEnabled = enabled;
}

bool ConfigParams::getUpdatesEnabled() const
{
    return mUpdatesEnabled;
}

int ConfigParams::getConfigVersion() const
{
    return mConfigVersion;
}

int ConfigParams::updateCnt() const
{
    return mUpdateCnt;
}

QString ConfigParams::xmlStatus() const
{
    ensureDescription();
    return mXmlStatus;
}

bool ConfigParams::testXml(QString fileName, QString configName)
{
    // As a URL, so that "file:/tmp/x" and "file:///tmp/x" both name /tmp/x.
    if (fileName.startsWith(QLatin1String("file:/")))
        fileName = QUrl(fileName).toLocalFile();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    // Nothing here skips an element, so the loop goes from the root into its first child, then
    // into that one's first child, and ends at the first closing tag or read error. The name is
    // found only along that path, not in later siblings.
    while (reader.readNextStartElement()) {
        if (reader.name() == configName)
            return true;
    }
    return false;
}

// ---- type tests and getters ----

const ConfigParam *ConfigParams::find(const QString &name) const
{
    ensureDescription();
    const auto it = mParams.constFind(name);
    if (it == mParams.constEnd()) {
        qCWarning(lcConfig) << name << "not found";
        return nullptr;
    }
    // Points into the table and is valid only until the table is restructured or detached from a
    // copy.
    return &it.value();
}

const ConfigParam *ConfigParams::findTyped(const QString &name, std::initializer_list<int> accepted) const
{
    const ConfigParam *p = find(name);
    // A missing name has already been logged by find, so the null test also avoids a second
    // message.
    if (p && std::find(accepted.begin(), accepted.end(), p->type) == accepted.end()) {
        qCWarning(lcConfig) << name << "wrong type";
        return nullptr;
    }
    return p;
}

// Stays silent for a missing name, unlike findTyped, so callers can probe for a kind without
// filling the log.
bool ConfigParams::hasType(const QString &name, int type) const
{
    ensureDescription();
    const auto it = mParams.constFind(name);
    return it != mParams.constEnd() && it->type == type;
}

bool ConfigParams::isParamDouble(const QString &name) const
{
    return hasType(name, CFG_T_DOUBLE);
}
bool ConfigParams::isParamInt(const QString &name) const
{
    return hasType(name, CFG_T_INT);
}
bool ConfigParams::isParamQString(const QString &name) const
{
    return hasType(name, CFG_T_QSTRING);
}
bool ConfigParams::isParamEnum(const QString &name) const
{
    return hasType(name, CFG_T_ENUM);
}
bool ConfigParams::isParamBool(const QString &name) const
{
    return hasType(name, CFG_T_BOOL);
}
bool ConfigParams::isParamBitfield(const QString &name) const
{
    return hasType(name, CFG_T_BITFIELD);
}

bool ConfigParams::isParamReadOnly(const QString &name) const
{
    ensureDescription();
    const auto it = mParams.constFind(name);
    return it != mParams.constEnd() && it->readOnly;
}

// Integers are accepted and widened, so a stored 7 reads as 7.0. Enum, bool and bitfield records
// count as the wrong kind and give 0.0, although they too keep their value in valInt.
double ConfigParams::getParamDouble(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_DOUBLE, CFG_T_INT});
    if (!p)
        return 0.0;
    return p->type == CFG_T_DOUBLE ? p->valDouble : double(p->valInt);
}

int ConfigParams::getParamInt(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_INT, CFG_T_BITFIELD, CFG_T_DOUBLE});
    if (!p)
        return 0;
    // Doubles go through the helper because a plain cast is undefined in C++ when the value lies
    // outside the range of int.
    return p->type == CFG_T_DOUBLE ? ConfigUtility::truncToInt32(p->valDouble) : p->valInt;
}

// Enums are read only here; getParamInt rejects them even though both use valInt.
int ConfigParams::getParamEnum(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_ENUM});
    return p ? p->valInt : 0;
}

QString ConfigParams::getParamQString(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_QSTRING});
    return p ? p->valString : QString();
}

bool ConfigParams::getParamBool(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_BOOL});
    return p && p->valInt != 0;
}

// As with the other limit getters below, 0 can be a real limit or the answer for a missing name or
// wrong kind; only the log tells them apart.
double ConfigParams::getParamMaxDouble(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_DOUBLE});
    return p ? p->maxDouble : 0.0;
}

double ConfigParams::getParamMinDouble(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_DOUBLE});
    return p ? p->minDouble : 0.0;
}

double ConfigParams::getParamStepDouble(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_DOUBLE});
    return p ? p->stepDouble : 0.0;
}

int ConfigParams::getParamDecimalsDouble(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_DOUBLE});
    return p ? p->editorDecimalsDouble : 0;
}

int ConfigParams::getParamMaxInt(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_INT});
    return p ? p->maxInt : 0;
}

int ConfigParams::getParamMinInt(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_INT});
    return p ? p->minInt : 0;
}

int ConfigParams::getParamStepInt(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_INT});
    return p ? p->stepInt : 0;
}

int ConfigParams::getParamMaxLen(const QString &name) const
{
    const ConfigParam *p = findTyped(name, {CFG_T_QSTRING});
    return p ? p->maxLen : 0;
}

QStringList ConfigParams::getParamEnumNames(const QString &name) const
{
    // Bitfields share the name list with enums, so both kinds are accepted.
    const ConfigParam *p = findTyped(name, {CFG_T_ENUM, CFG_T_BITFIELD});
    return p ? p->enumNames : QStringList();
}

QString ConfigParams::getLongName(const QString &name) const
{
    const ConfigParam *p = find(name);
    return p ? p->longName : QString();
}

QString ConfigParams::getDescription(const QString &name) const
{
    const ConfigParam *p = find(name);
    return p ? p->description : QString();
}

double ConfigParams::getParamEditorScale(const QString &name) const
{
    const ConfigParam *p = find(name);
    // The fallback of 0.0 differs from the 1.0 a new record starts with, so make sure the name
    // exists before dividing by the result.
    return p ? p->editorScale : 0.0;
}

QString ConfigParams::getParamSuffix(const QString &name) const
{
    const ConfigParam *p = find(name);
    return p ? p->suffix : QString();
}

bool ConfigParams::getParamEditAsPercentage(const QString &name) const
{
    const ConfigParam *p = find(name);
    return p && p->editAsPercentage;
}

bool ConfigParams::getParamShowDisplay(const QString &name) const
{
    const ConfigParam *p = find(name);
    return p && p->showDisplay;
}

bool ConfigParams::getParamTransmittable(const QString &name) const
{
    const ConfigParam *p = find(name);
    return p && p->transmittable;
}

// ---- updates ----

QHash<QString, ConfigParam> &ConfigParams::changeRecords()
{
    // Only the plan is dropped here. The table itself is copied by the caller's first non-const
    // access to the returned reference, after which old record pointers no longer belong to this
    // set.
    if (!mParams.isDetached())
        dropSerialPlan();
    return mParams;
}

bool ConfigParams::updateAllowed(const QString &name) const
{
    // Disabling updates overrides everything else. When enabled, an update-only name lets through
    // that exact, case-sensitive name and no other.
    return mUpdatesEnabled && (mUpdateOnlyName.isEmpty() || mUpdateOnlyName == name);
}

ConfigParam *ConfigParams::updatable(const QString &name, std::initializer_list<int> accepted)
{
    ensureDescription();
    // Gating is tested first, so a blocked update logs nothing. findTyped also proves that the
    // name exists, which keeps operator[] below from inserting a record.
    if (!updateAllowed(name) || !findTyped(name, accepted))
        return nullptr;
    // Looked up afresh instead of reusing findTyped's pointer, since the non-const access may copy
    // a shared table.
    return &changeRecords()[name];
}

// Callers store the value first, so directly connected slots already read the new one from the
// set. Make this the last use of the record: a slot may restructure the table and leave the
// reference dangling.
void ConfigParams::emitChanged(QObject *src, const QString &name, const ConfigParam &p)
{
    switch (p.type) {
    case CFG_T_DOUBLE:
        Q_EMIT paramChangedDouble(src, name, p.valDouble);
        break;
    case CFG_T_INT:
    // Bitfields have no signal of their own and are announced as integers.
    case CFG_T_BITFIELD:
        Q_EMIT paramChangedInt(src, name, p.valInt);
        break;
    case CFG_T_ENUM:
        Q_EMIT paramChangedEnum(src, name, p.valInt);
        break;
    case CFG_T_BOOL:
        Q_EMIT paramChangedBool(src, name, p.valInt != 0);
        break;
    case CFG_T_QSTRING:
        Q_EMIT paramChangedQString(src, name, p.valString);
        break;
    default:
        break;
    }
}

void ConfigParams::updateParamDouble(QString name, double param, QObject *src)
{
    ConfigParam *p = updatable(name, {CFG_T_DOUBLE});
    // The comparison is exact, and an unchanged value sends no signal, which stops two connected
    // sides from echoing each other. NaN never equals itself, so storing it signals every time.
    // The value is not clamped to the record's limits.
    if (!p || p->valDouble == param)
        return;
    p->valDouble = param;
    emitChanged(src, name, *p);
}

void ConfigParams::updateParamInt(QString name, int param, QObject *src)
{
    ConfigParam *p = updatable(name, {CFG_T_INT, CFG_T_BITFIELD});
    if (!p || p->valInt == param)
        return;
    p->valInt = param;
    emitChanged(src, name, *p);
}

void ConfigParams::updateParamEnum(QString name, int param, QObject *src)
{
    ConfigParam *p = updatable(name, {CFG_T_ENUM});
    if (!p || p->valInt == param)
        return;
    p->valInt = param;
    emitChanged(src, name, *p);
}

void ConfigParams::updateParamString(QString name, QString param, QObject *src)
{
    ConfigParam *p = updatable(name, {CFG_T_QSTRING});
    if (!p)
        return;
    // A maxLen below 1 means no limit. With maxLen 5, "abcdefg" becomes "abcde"; cutting before
    // the comparison means that sending the same long text again changes nothing and emits
    // nothing.
    if (p->maxLen >= 1)
        param.truncate(p->maxLen);
    if (p->valString == param)
        return;
    p->valString = param;
    emitChanged(src, name, *p);
}

void ConfigParams::updateParamBool(QString name, bool param, QObject *src)
{
    ConfigParam *p = updatable(name, {CFG_T_BOOL});
    const int value = param ? 1 : 0;
    // Compares the stored number, not its truth value: a record holding 2 that receives true is
    // rewritten to 1 and announced, though getParamBool returned true before as well.
    if (!p || p->valInt == value)
        return;
    p->valInt = value;
    emitChanged(src, name, *p);
}

// The kind of the other record picks the update, and this set's record must accept it. An integer
// offered to a double record is logged as the wrong type and dropped, while int and bitfield
// records can feed each other. An undefined kind does nothing.
void ConfigParams::updateParamFromOther(QString name, const ConfigParam &other, QObject *src)
{
    switch (other.type) {
    case CFG_T_DOUBLE:
        updateParamDouble(name, other.valDouble, src);
        break;
    case CFG_T_INT:
    case CFG_T_BITFIELD:
        updateParamInt(name, other.valInt, src);
        break;
    case CFG_T_QSTRING:
        updateParamString(name, other.valString, src);
        break;
    case CFG_T_ENUM:
        updateParamEnum(name, other.valInt, src);
        break;
    case CFG_T_BOOL:
        updateParamBool(name, other.valInt != 0, src);
        break;
    default:
        break;
    }
}

// Only announces the wish; no value or counter changes until a receiver acts on the signal.
void ConfigParams::requestUpdate()
{
    Q_EMIT updateRequested();
}

void ConfigParams::requestUpdateDefault()
{
    Q_EMIT updateRequestDefault();
}

void ConfigParams::updateDone()
{
    // The counter and the update-only name are settled before the signal, so slots connected to
    // updated see the new count and are no longer limited to one parameter. Whether updates are
    // enabled stays as it was.
    mUpdateCnt++;
    mUpdateOnlyName.clear();
    Q_EMIT updated();
}
