// Binary form of a parameter set: the layout signature followed by the values
// in serialization order, encoded by each record's kind and transmit type.

#include "config/configlog.h"
#include "config/configparams.h"
#include "config/configutility.h"

#include <cstring>

QByteArray ConfigParams::layoutText() const
{
    // Built as one text and converted to UTF-8 once: this runs twice per
    // configuration transfer.
    QString text;
    text.reserve(mSerializeOrder.size() * 48);
    for (const QString &name : mSerializeOrder) {
        text += name;
        const ConfigParam *p = find(name);
        if (!p)
            continue;
        text += QString::number(p->type);
        text += QString::number(p->vTx);
        for (const QString &e : p->enumNames)
            text += e;
    }
    return text.toUtf8();
}

quint32 ConfigParams::getSignature() const
{
    ensureDescription();
    if (!mSignature) {
        const QByteArray text = layoutText();
        mSignature = ConfigUtility::crc32c(reinterpret_cast<const unsigned char *>(text.constData()),
                                           static_cast<unsigned int>(text.size()));
    }
    return *mSignature;
}

const QList<const ConfigParam *> &ConfigParams::serialPlan()
{
    ensureDescription();
    if (!mSerialPlanReady) {
        mSerialPlan.clear();
        mSerialPlan.reserve(mSerializeOrder.size());
        for (const QString &name : std::as_const(mSerializeOrder)) {
            const auto it = mParams.constFind(name);
            mSerialPlan.append(it == mParams.constEnd() ? nullptr : &it.value());
        }
        mSerialPlanReady = true;
    }
    return mSerialPlan;
}

void ConfigParams::serialize(VByteArray &vb)
{
    ensureDescription();
    vb.vbAppendUint32(getSignature());
    const QList<const ConfigParam *> &plan = serialPlan();
    for (qsizetype i = 0; i < plan.size(); ++i) {
        if (plan.at(i))
            appendSerial(vb, mSerializeOrder.at(i), *plan.at(i));
        else
            qCWarning(lcConfig) << mSerializeOrder.at(i) << "not found";
    }
}

bool ConfigParams::deSerialize(VByteArray &vb)
{
    ensureDescription();
    const quint32 signature = vb.vbPopFrontUint32();
    if (signature != getSignature()) {
        qCWarning(lcConfig) << "Invalid signature";
        return false;
    }
    // A handler of a change signal may touch the set; walk a copy. While
    // the set's order is still the one walked, the plan finds the records
    // (made again should a change have dropped it); a handler that changed
    // the order leaves the rest of the walk to look the names up.
    const QStringList order = mSerializeOrder;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString &name = order.at(i);
        const ConfigParam *p = nullptr;
        if (order.constData() == mSerializeOrder.constData()) {
            p = serialPlan().at(i);
        } else {
            const auto it = mParams.constFind(name);
            p = it == mParams.constEnd() ? nullptr : &it.value();
        }
        if (!p) {
            qCWarning(lcConfig) << name << "not found";
            continue;
        }
        takeSerial(vb, name, p, nullptr);
    }
    mConfigVersion = 4;
    return true;
}

void ConfigParams::getParamSerial(VByteArray &vb, const QString &name) const
{
    if (const ConfigParam *p = find(name))
        appendSerial(vb, name, *p);
}

void ConfigParams::appendSerial(VByteArray &vb, const QString &name, const ConfigParam &record)
{
    const ConfigParam *p = &record;
    switch (p->type) {
    case CFG_T_UNDEFINED:
        qCWarning(lcConfig) << name << ": type not defined.";
        return;
    case CFG_T_DOUBLE:
        switch (p->vTx) {
        case CFG_TX_DOUBLE16:
            vb.vbAppendDouble16(p->valDouble, p->vTxDoubleScale);
            return;
        case CFG_TX_DOUBLE32:
            vb.vbAppendDouble32(p->valDouble, p->vTxDoubleScale);
            return;
        case CFG_TX_DOUBLE32_AUTO:
            vb.vbAppendDouble32Auto(p->valDouble);
            return;
        default:
            qCWarning(lcConfig) << name << ": wrong tx type set.";
            return;
        }
    case CFG_T_INT:
        switch (p->vTx) {
        case CFG_TX_UINT8:
            vb.vbAppendUint8(quint8(p->valInt));
            return;
        case CFG_TX_INT8:
            vb.vbAppendInt8(qint8(p->valInt));
            return;
        case CFG_TX_UINT16:
            vb.vbAppendUint16(quint16(p->valInt));
            return;
        case CFG_TX_INT16:
            vb.vbAppendInt16(qint16(p->valInt));
            return;
        case CFG_TX_UINT32:
            vb.vbAppendUint32(quint32(p->valInt));
            return;
        case CFG_TX_INT32:
            vb.vbAppendInt32(p->valInt);
            return;
        default:
            qCWarning(lcConfig) << name << ": wrong tx type set.";
            return;
        }
    case CFG_T_QSTRING:
        vb.vbAppendString(p->valString);
        return;
    case CFG_T_ENUM:
    case CFG_T_BOOL:
    case CFG_T_BITFIELD:
        vb.vbAppendInt8(qint8(p->valInt));
        return;
    default:
        return;
    }
}

void ConfigParams::setParamSerial(VByteArray &vb, const QString &name, QObject *src)
{
    ensureDescription();
    const auto it = mParams.constFind(name);
    if (it == mParams.constEnd()) {
        qCWarning(lcConfig) << name << "not found";
        return;
    }
    takeSerial(vb, name, &it.value(), src);
}

void ConfigParams::takeSerial(VByteArray &vb, const QString &name, const ConfigParam *p, QObject *src)
{
    double newDouble = 0.0;
    int newInt = 0;
    QString newString;

    switch (p->type) {
    case CFG_T_UNDEFINED:
        qCWarning(lcConfig) << name << ": type not defined.";
        return;
    case CFG_T_DOUBLE:
        switch (p->vTx) {
        case CFG_TX_DOUBLE16:
            newDouble = vb.vbPopFrontDouble16(p->vTxDoubleScale);
            break;
        case CFG_TX_DOUBLE32:
            newDouble = vb.vbPopFrontDouble32(p->vTxDoubleScale);
            break;
        case CFG_TX_DOUBLE32_AUTO:
            newDouble = vb.vbPopFrontDouble32Auto();
            break;
        default:
            qCWarning(lcConfig) << name << ": wrong tx type set.";
            break;
        }
        break;
    case CFG_T_INT:
        switch (p->vTx) {
        case CFG_TX_UINT8:
            newInt = vb.vbPopFrontUint8();
            break;
        case CFG_TX_INT8:
            newInt = vb.vbPopFrontInt8();
            break;
        case CFG_TX_UINT16:
            newInt = vb.vbPopFrontUint16();
            break;
        case CFG_TX_INT16:
            newInt = vb.vbPopFrontInt16();
            break;
        case CFG_TX_UINT32:
            newInt = int(vb.vbPopFrontUint32());
            break;
        case CFG_TX_INT32:
            newInt = vb.vbPopFrontInt32();
            break;
        default:
            qCWarning(lcConfig) << name << ": wrong tx type set.";
            break;
        }
        break;
    case CFG_T_QSTRING:
        newString = vb.vbPopFrontString();
        break;
    case CFG_T_ENUM:
    case CFG_T_BOOL:
        newInt = vb.vbPopFrontInt8();
        break;
    case CFG_T_BITFIELD:
        newInt = vb.vbPopFrontUint8();
        break;
    default:
        return;
    }

    if (!updateAllowed(name))
        return;

    // A value the set holds already, bit for bit, is left as it is: the
    // record is looked up once, and values shared with a copy of the set
    // are not copied for nothing.
    bool same = false;
    if (p->type == CFG_T_DOUBLE) // NaN counts as a change every time, as == says
        same = p->valDouble == newDouble && std::memcmp(&p->valDouble, &newDouble, sizeof newDouble) == 0;
    else if (p->type == CFG_T_QSTRING)
        same = p->valString == newString;
    else
        same = p->valInt == newInt;
    if (same)
        return;

    // Looked up again for the change: the table may be shared with a copy.
    ConfigParam &stored = *changeRecords().find(name);
    bool changed = false;
    if (stored.type == CFG_T_DOUBLE) {
        changed = stored.valDouble != newDouble;
        stored.valDouble = newDouble;
    } else if (stored.type == CFG_T_QSTRING) {
        changed = true;
        stored.valString = newString;
    } else {
        changed = true;
        stored.valInt = newInt;
    }
    if (changed)
        emitChanged(src, name, stored);
}
