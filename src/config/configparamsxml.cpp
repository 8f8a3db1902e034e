// Parameter description files: every record of a set, its serialization order
// and its grouping, written and read as XML.

#include "config/configlog.h"
#include "config/configparams.h"
#include "config/configutility.h"
#include "config/xmltext.h"
#include "config/zlibcodec.h"

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

namespace {

// Shared by getParamsXML, which writes it as the outermost element, and setParamsXML, which looks
// for it; a changed name makes files saved earlier fail to load.
const QString rootName = QStringLiteral("ConfigParams");

// Largest description a controller may deliver compressed, by its length
// header; the header is only a claim, so the inflated bytes have their own
// hard bound (the standing limit for anything decompressed).
constexpr quint32 maxDeclaredDescription = 16 * 1024 * 1024;
// 64 MiB, four times the limit on the declared length. It is handed to the inflater, so it applies
// to what really comes out and not to what the header claims.
constexpr qsizetype maxInflatedDescription = 64 * 1024 * 1024;

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Six significant digits, with a point as decimal sign whatever the locale: 0.1234567 is written
// as 0.123457 and 1234567 as 1.23457e+06. A double can therefore come back slightly rounded after
// a save and a load; the layout signature is unaffected, as layoutText takes in no values.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// Text that is no whole number, or one outside the range of int, gives 0 without an error: an
// empty element, "abc" and "1.5" all read as 0.
int readInt(const QString &text)
{
    return text.toInt();
}

// Expects the digits that flag() writes. The word "true" is no number, converts to 0 and so reads
// as false.
bool readFlag(const QString &text)
{
    return text.toInt() != 0;
}

// Parses with a decimal point in every locale, matching number(); text that cannot be parsed gives
// 0.0 and does not fail the load.
double readDouble(const QString &text)
{
    return text.toDouble();
}

// Steps into the first start element of each level until one is named
// `name`; false when an end element or an error comes first.
bool findRoot(QXmlStreamReader &reader, const QString &name)
{
    // Each call goes one level deeper, because nothing is skipped in between. With
    // <a><ConfigParams> the second call finds the root; with <a><b/><ConfigParams/></a> the third
    // call meets the end of b and the search stops, so later siblings are not looked at.
    while (reader.readNextStartElement()) {
        if (reader.name() == name)
            return true;
    }
    return false;
}

// Writes one record as an element holding one child per field. Beyond the common fields, the
// record's type decides what is written, so a value that its type does not use, such as valInt on
// a string, is dropped and reads back as the default of a new ConfigParam.
void writeParam(QXmlStreamWriter &w, const QString &name, const ConfigParam &p)
{
    const auto field = [&w](const QString &element, const QString &text) {
        XmlText::writeTextElement(w, element, text);
    };
    // The parameter's name is the tag itself and readParam takes it from there, so a name has to
    // be a valid XML element name.
    w.writeStartElement(name);
    field("longName", p.longName);
    field("type", QString::number(p.type));
    field("transmittable", flag(p.transmittable));
    field("description", p.description);
    field("cDefine", p.cDefine);

    // A field added to one of these cases also needs an entry in paramFields and a branch in
    // setField, or loading the saved file reports it as unknown and returns false.
    switch (p.type) {
    case CFG_T_DOUBLE:
        field("editorDecimalsDouble", QString::number(p.editorDecimalsDouble));
        field("editorScale", number(p.editorScale));
        field("editAsPercentage", flag(p.editAsPercentage));
        field("maxDouble", number(p.maxDouble));
        field("minDouble", number(p.minDouble));
        field("showDisplay", flag(p.showDisplay));
        field("stepDouble", number(p.stepDouble));
        field("valDouble", number(p.valDouble));
        field("vTxDoubleScale", number(p.vTxDoubleScale));
        field("suffix", p.suffix);
        field("vTx", QString::number(p.vTx));
        break;
    case CFG_T_INT:
        field("editorScale", number(p.editorScale));
        field("editAsPercentage", flag(p.editAsPercentage));
        field("maxInt", QString::number(p.maxInt));
        field("minInt", QString::number(p.minInt));
        field("showDisplay", flag(p.showDisplay));
        field("stepInt", QString::number(p.stepInt));
        field("valInt", QString::number(p.valInt));
        field("suffix", p.suffix);
        field("vTx", QString::number(p.vTx));
        break;
    case CFG_T_QSTRING:
        field("valString", p.valString);
        field("maxLen", QString::number(p.maxLen));
        break;
    case CFG_T_ENUM:
    case CFG_T_BITFIELD:
        field("valInt", QString::number(p.valInt));
        for (const QString &e : p.enumNames)
            field("enumNames", e);
        break;
    case CFG_T_BOOL:
        field("valInt", QString::number(p.valInt));
        break;
    default:
        break;
    }

    // The reader keeps the transmit type and the enum names of every kind and
    // both enter the layout signature: a record of another kind that carries
    // them must keep them too, or its set changes signature on reload.
    if (p.type != CFG_T_DOUBLE && p.type != CFG_T_INT && p.vTx != CFG_TX_UNDEFINED)
        field("vTx", QString::number(p.vTx));
    // Enum and bitfield records had their names written in the switch. Writing them again would
    // double the list on reload, since setField appends each one, and the longer list would change
    // the signature.
    if (p.type != CFG_T_ENUM && p.type != CFG_T_BITFIELD) {
        for (const QString &e : p.enumNames)
            field("enumNames", e);
    }
    w.writeEndElement();
}

// readParam asks this set before it calls setField, so the two must list the same names. A name
// found only here would have its text read and dropped in silence; one found only in setField
// would be skipped as unknown and fail the load.
const QSet<QString> paramFields = {"longName",      "type",
                                   "transmittable", "description",
                                   "cDefine",       "editorDecimalsDouble",
                                   "editorScale",   "editAsPercentage",
                                   "maxDouble",     "minDouble",
                                   "showDisplay",   "stepDouble",
                                   "valDouble",     "vTxDoubleScale",
                                   "suffix",        "vTx",
                                   "maxInt",        "minInt",
                                   "stepInt",       "valInt",
                                   "valString",     "maxLen",
                                   "enumNames"};

// Stores the text of one field element (one of paramFields) into the record.
void setField(ConfigParam &p, QStringView field, const QString &text)
{
    // Fields may come in any order. When one is repeated the last text wins, except for enumNames,
    // where each element adds an entry and document order becomes list order.
    if (field == u"longName")
        p.longName = text;
    else if (field == u"type")
        p.type = readInt(text);
    else if (field == u"transmittable")
        p.transmittable = readFlag(text);
    else if (field == u"description")
        p.description = text;
    else if (field == u"cDefine")
        p.cDefine = text;
    else if (field == u"editorDecimalsDouble")
        p.editorDecimalsDouble = readInt(text);
    else if (field == u"editorScale")
        p.editorScale = readDouble(text);
    else if (field == u"editAsPercentage")
        p.editAsPercentage = readFlag(text);
    else if (field == u"maxDouble")
        p.maxDouble = readDouble(text);
    else if (field == u"minDouble")
        p.minDouble = readDouble(text);
    else if (field == u"showDisplay")
        p.showDisplay = readFlag(text);
    else if (field == u"stepDouble")
        p.stepDouble = readDouble(text);
    else if (field == u"valDouble")
        p.valDouble = readDouble(text);
    else if (field == u"vTxDoubleScale")
        p.vTxDoubleScale = readDouble(text);
    else if (field == u"suffix")
        p.suffix = text;
    else if (field == u"vTx")
        p.vTx = readInt(text);
    else if (field == u"maxInt")
        p.maxInt = readInt(text);
    else if (field == u"minInt")
        p.minInt = readInt(text);
    else if (field == u"stepInt")
        p.stepInt = readInt(text);
    else if (field == u"valInt")
        p.valInt = readInt(text);
    else if (field == u"valString")
        p.valString = text;
    else if (field == u"maxLen")
        p.maxLen = readInt(text);
    else if (field == u"enumNames")
        p.enumNames.append(text);
}

} // namespace

// Writes the whole document in the form setParamsXML reads: the records, then the serialization
// order, then the grouping. It goes by the two order lists and not by the record table, so both
// orders survive a save and a load.
void ConfigParams::getParamsXML(QXmlStreamWriter &writer) const
{
    ensureDescription();
    const auto field = [&writer](const QString &element, const QString &text) {
        XmlText::writeTextElement(writer, element, text);
    };
    writer.writeStartDocument();
    writer.writeStartElement(rootName);

    writer.writeStartElement("Params");
    // A name without a record does not stop the export: value() then yields a default ConfigParam,
    // which is written under that name.
    for (const QString &name : mParamOrder)
        writeParam(writer, name, mParams.value(name));
    writer.writeEndElement();

    // The sequence of these elements is part of the binary layout: layoutText joins the names in
    // this order for the signature, and serialize appends the values in it.
    writer.writeStartElement("SerOrder");
    for (const QString &name : mSerializeOrder)
        field("ser", name);
    writer.writeEndElement();

    writer.writeStartElement("Grouping");
    for (const Group &g : mParamGrouping) {
        writer.writeStartElement("group");
        // The name has to come before the subgroups, because readGroup files each subgroup under
        // the name it has read so far. The same holds for subgroupName and the parameters after
        // it.
        field("groupName", g.first);
        for (const Subgroup &s : g.second) {
            writer.writeStartElement("subgroup");
            field("subgroupName", s.first);
            writer.writeStartElement("subgroupParams");
            for (const QString &param : s.second)
                field("param", param);
            writer.writeEndElement();
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeEndDocument();
}

// Skips an element with all its children, which leaves the reader where the caller's loop can go
// on with the next sibling. Nothing raises allKnown again during a load, so one unknown element
// makes setParamsXML return false even though the rest is still taken in.
void ConfigParams::skipUnknown(QXmlStreamReader &reader, bool &allKnown)
{
    qCWarning(lcConfig) << "Parameter not found: " << reader.name();
    reader.skipCurrentElement();
    allKnown = false;
}

void ConfigParams::setFailure(const QString &text)
{
    mXmlStatus = text;
    qCWarning(lcConfig).noquote() << text;
}

// Builds a record from the children of the current element. Fields that are absent keep the
// defaults of a new ConfigParam.
void ConfigParams::readParam(QXmlStreamReader &reader, bool &allKnown)
{
    const QString name = reader.name().toString();
    ConfigParam p;
    while (reader.readNextStartElement()) {
        // Copied to a string because reader.name() is only a view into the reader, and
        // readElementText moves the reader on before setField uses the name.
        const QString field = reader.name().toString();
        if (paramFields.contains(field))
            setField(p, field, reader.readElementText());
        else
            skipUnknown(reader, allKnown);
        // Catches errors raised while a field is read, for instance a child element inside
        // longName, which readElementText does not accept. A syntax error met by
        // readNextStartElement just ends the loop and is noticed by the hasError test in
        // setParamsXML.
        if (reader.hasError()) {
            qCWarning(lcConfig) << "XML ERROR :" << reader.errorString();
            qCWarning(lcConfig) << "Line:" << reader.lineNumber() << "Column:" << reader.columnNumber();
            allKnown = false;
        }
    }
    // Added only once all fields are in. After an error the record still goes in with what was
    // read up to then, while the load as a whole reports failure.
    addParam(name, p);
}

void ConfigParams::readSubgroup(QXmlStreamReader &reader, const QString &group, bool &allKnown)
{
    // Stands in when subgroupParams comes before any subgroupName; parameters read up to that
    // point are filed under this placeholder.
    QString subgroup = QStringLiteral("unknownSubgroup");
    while (reader.readNextStartElement()) {
        if (reader.name() == u"subgroupName") {
            subgroup = reader.readElementText();
            // Added as soon as the name is known, so a subgroup that lists no parameters is passed
            // on as well.
            addParamSubgroup(group, subgroup);
        } else if (reader.name() == u"subgroupParams") {
            // This inner loop ends at the closing tag of subgroupParams, after which the outer
            // loop carries on with the next child of the subgroup.
            while (reader.readNextStartElement()) {
                if (reader.name() == u"param")
                    addParamToSubgroup(group, subgroup, reader.readElementText());
                else
                    skipUnknown(reader, allKnown);
            }
        } else {
            skipUnknown(reader, allKnown);
        }
    }
}

void ConfigParams::readGroup(QXmlStreamReader &reader, bool &allKnown)
{
    // As in readSubgroup, a placeholder for subgroups that come before the groupName.
    QString group = QStringLiteral("unknownGroup");
    while (reader.readNextStartElement()) {
        if (reader.name() == u"groupName") {
            group = reader.readElementText();
            addParamGroup(group);
        } else if (reader.name() == u"subgroup") {
            readSubgroup(reader, group, allKnown);
        } else {
            skipUnknown(reader, allKnown);
        }
    }
}

void ConfigParams::readGrouping(QXmlStreamReader &reader, bool &allKnown)
{
    // The grouping in the document replaces the present one and is not merged with it; were there
    // two Grouping elements, the later would stand.
    mParamGrouping.clear();
    while (reader.readNextStartElement()) {
        if (reader.name() == u"group")
            readGroup(reader, allKnown);
        else
            skipUnknown(reader, allKnown);
    }
}

// Applies each section to the set as it is read, with no rollback: a false result can leave the
// set partly or, after a mere unknown element, almost fully loaded. Only a missing root element is
// reported before any section has been applied.
bool ConfigParams::setParamsXML(QXmlStreamReader &reader)
{
    ensureDescription();
    if (!findRoot(reader, rootName)) {
        setFailure(tr("tag <b>%1</b> not found").arg(rootName));
        return false;
    }

    bool allKnown = true;
    while (reader.readNextStartElement()) {
        if (reader.name() == u"Params") {
            // Called when the section is met and not at the root, so a document without Params
            // does not clear the records through this path.
            clearParams();
            while (reader.readNextStartElement())
                readParam(reader, allKnown);
        } else if (reader.name() == u"SerOrder") {
            // The plan pairs records with names by their index in mSerializeOrder. Kept over a
            // change of that list, it would make serialize write one parameter's value in the
            // place of another.
            dropSerialPlan();
            mSerializeOrder.clear();
            // The signature is computed over the order being replaced; once emptied, it is worked
            // out again by the next getSignature call.
            mSignature.reset();
            while (reader.readNextStartElement()) {
                if (reader.name() == u"ser")
                    mSerializeOrder.append(reader.readElementText());
                else
                    skipUnknown(reader, allKnown);
            }
        } else if (reader.name() == u"Grouping") {
            readGrouping(reader, allKnown);
        } else {
            skipUnknown(reader, allKnown);
        }
    }

    // Both tests are needed. An unknown element lowers allKnown in a well-formed document, while
    // broken XML ends the loops just as a normal closing tag does and shows only in hasError.
    if (allKnown && !reader.hasError()) {
        mXmlStatus = tr("OK");
        return true;
    }
    mXmlStatus = tr("Error");
    return false;
}

bool ConfigParams::saveParamsXml(QString fileName)
{
    ensureDescription();
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    // The document is complete in memory before the file is touched.
    getParamsXML(writer);
    // Replaced whole or not at all: a failed write never leaves a cut
    // description behind.
    if (!ConfigUtility::writeFileAtomically(fileName, xml)) {
        setFailure(tr("Could not open %1 for writing").arg(fileName));
        return false;
    }
    mXmlStatus = tr("OK");
    return true;
}

bool ConfigParams::loadParamsXml(QString fileName)
{
    ensureDescription();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        setFailure(tr("Could not open %1 for reading").arg(fileName));
        return false;
    }
    // The reader pulls from the file while it parses and does not own it, so the file must stay
    // open until setParamsXML returns.
    QXmlStreamReader reader(&file);
    return setParamsXML(reader);
}

bool ConfigParams::loadCompressedParamsXml(QByteArray data)
{
    // qCompress's layout: the big-endian length, then a zlib stream. An absurd
    // length is refused at once; the stream is inflated with its own bound, as
    // a small stream may claim a few bytes and inflate to gigabytes. Refused
    // data reads as an empty document.
    QByteArray xml;
    // The size test comes first because the header read needs four bytes. A header of 01 00 00 00
    // is 16777216, exactly the limit, and passes; 01 00 00 01 is refused before anything is
    // inflated.
    const bool declaredFits =
        data.size() >= 4 && qFromBigEndian<quint32>(data.constData()) <= maxDeclaredDescription;
    if (!declaredFits || !ZlibCodec::inflate(data.mid(4), xml, maxInflatedDescription)) {
        qCWarning(lcConfig) << "A compressed description of" << data.size()
                            << "bytes is damaged or inflates past" << maxInflatedDescription << "bytes";
        // Drops whatever a failed inflate may have left, so that a partial description is not
        // parsed.
        xml.clear();
    }
    // For refused data findRoot meets the end of an empty document at once, so the caller gets
    // false and a status naming the missing root tag, with no section applied.
    QXmlStreamReader reader(xml);
    return setParamsXML(reader);
}
