// Configuration value files: the values of a set under a root element that
// names the configuration, plain or as a compressed string (LZO1X, Base64).

#include "config/configlog.h"
#include "config/configparams.h"
#include "config/configutility.h"
#include "config/lzocodec.h"
#include "config/xmltext.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <utility>

namespace {

// Upper bound, in bytes, on the XML that loadCompressed() will unpack (2 MiB).
// LzoCodec::decompress() returns false for a stream that would expand beyond it, so a short string
// cannot claim unlimited memory.
constexpr qsizetype maxCompressedXml = 2097152;
const QString configVersionName = QStringLiteral("ConfigVersion");

// Accepts a file URL as well as a plain path: only text starting with "file:/" goes through QUrl,
// and "/tmp/a.xml" comes back unchanged.
QString localName(const QString &fileName)
{
    if (fileName.startsWith(QLatin1String("file:/")))
        return QUrl(fileName).toLocalFile();
    return fileName;
}

// Leaves the reader on the matching element, so that the caller's next readNextStartElement()
// yields its first child. On a mismatch the loop descends into the first child rather than to a
// sibling: "b" is found in <a><b/></a>, but not in <a><c/><b/></a>, where the end of c stops the
// search.
bool stepToRoot(QXmlStreamReader &reader, const QString &name)
{
    while (reader.readNextStartElement()) {
        if (reader.name() == name)
            return true;
    }
    return false;
}

} // namespace

void ConfigParams::getXML(QXmlStreamWriter &writer, QString configName) const
{
    ensureDescription();
    writer.writeStartDocument();
    writer.writeStartElement(configName);
    XmlText::writeTextElement(writer, configVersionName, QStringLiteral("4"));
    for (const QString &name : mParamOrder) {
        const ConfigParam &p = mParams[name];
        switch (p.type) {
        case CFG_T_DOUBLE:
            // Six significant digits, so the text form rounds: 1234567 is written as 1.23457e+06,
            // and reading it back gives 1234570.
            XmlText::writeTextElement(writer, name, QString::number(p.valDouble, 'g', 6));
            break;
        case CFG_T_INT:
        case CFG_T_ENUM:
        case CFG_T_BOOL:
        case CFG_T_BITFIELD:
            // Enums, booleans and bit fields are written as their plain integers, which is the
            // form readValue() parses with toInt().
            XmlText::writeTextElement(writer, name, QString::number(p.valInt));
            break;
        case CFG_T_QSTRING:
            XmlText::writeTextElement(writer, name, p.valString);
            break;
        default:
            break;
        }
    }
    writer.writeEndDocument();
}

// The iterator from find() is used unchecked, so the name must be a known parameter; setXML()
// tests mParams.contains() before calling.
void ConfigParams::readValue(const QString &name, const QString &text)
{
    auto it = changeRecords().find(name);
    ConfigParam &p = it.value();
    // Both conversions give 0 for text they cannot parse, and only the one that fits the
    // parameter's type is used below.
    const int asInt = text.toInt();
    const double asDouble = text.toDouble();

    bool changed = false;
    switch (p.type) {
    case CFG_T_DOUBLE:
        changed = p.valDouble != asDouble;
        p.valDouble = asDouble;
        break;
    case CFG_T_INT:
    case CFG_T_ENUM:
    case CFG_T_BOOL:
    case CFG_T_BITFIELD:
        changed = p.valInt != asInt;
        p.valInt = asInt;
        break;
    case CFG_T_QSTRING:
        changed = p.valString != text;
        p.valString = text;
        break;
    default:
        qCWarning(lcConfig) << name << ": type not supported.";
        return;
    }
    // Values equal to the current ones stay silent here; setXML() still emits updated() once after
    // the whole document.
    if (changed)
        emitChanged(nullptr, name, p);
}

bool ConfigParams::setXML(QXmlStreamReader &reader, QString configName)
{
    ensureDescription();
    if (!stepToRoot(reader, configName)) {
        setFailure(tr("tag <b>%1</b> not found").arg(configName));
        return false;
    }

    // The whole document is read before anything is applied, so that a
    // damaged file is refused as a whole and the set stays as it was.
    QList<std::pair<QString, QString>> values;
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        // Unknown elements are consumed whole, nested content included; markup
        // inside a value the set takes is a reader error.
        const bool taken = name == configVersionName || mParams.contains(name);
        const QString text = reader.readElementText(taken ? QXmlStreamReader::ErrorOnUnexpectedElement
                                                          : QXmlStreamReader::IncludeChildElements);
        if (reader.hasError())
            break;
        values.append({name, text});
    }
    // Malformed XML also makes readNextStartElement() return false, so the loop's normal end does
    // not prove success. This check must come before the first value is applied.
    if (reader.hasError()) {
        qCWarning(lcConfig) << "XML ERROR :" << reader.errorString();
        qCWarning(lcConfig) << "Line:" << reader.lineNumber() << "Column:" << reader.columnNumber();
        mXmlStatus = tr("Error");
        return false;
    }

    // Reset only once the document has been accepted, so a refused file keeps the previous version
    // number. It stays -1 when the file has no version element.
    mConfigVersion = -1;
    // Values are applied in document order, so the last of several elements with the same name
    // wins.
    for (const auto &[name, text] : std::as_const(values)) {
        if (name == configVersionName) {
            mConfigVersion = text.toInt();
        } else if (mParams.contains(name)) {
            readValue(name, text);
        } else {
            // An unknown name may be an earlier name of a parameter. Those conversions work on
            // numbers, so text that is not numeric goes straight to the warning.
            bool isNumber = false;
            const double value = text.toDouble(&isNumber);
            if (!isNumber || !applyRenamedParam(name, value))
                qCWarning(lcConfig) << "Parameter not found: " << name;
        }
    }

    mXmlStatus = tr("OK");
    Q_EMIT updated();
    return true;
}

QByteArray ConfigParams::xmlText(const QString &configName) const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    getXML(writer, configName);
    return xml;
}

bool ConfigParams::saveXml(QString fileName, QString configName)
{
    ensureDescription();
    fileName = localName(fileName);
    // Unbuffered, so that a short write shows in write()'s count instead of
    // a cut file being renamed into place (see writeFileAtomically).
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setFailure(tr("Could not open %1 for writing").arg(fileName));
        return false;
    }
    // Emitted before the XML is built, so changes made by a directly connected slot still reach
    // the file.
    Q_EMIT savingXml();
    const QByteArray xml = xmlText(configName);
    // A short write skips commit(), and QSaveFile then discards its temporary file on destruction,
    // leaving any existing file at the path untouched.
    if (file.write(xml) != xml.size() || !file.commit()) {
        setFailure(tr("Could not open %1 for writing").arg(fileName));
        return false;
    }
    mXmlStatus = tr("OK");
    return true;
}

bool ConfigParams::loadXml(QString fileName, QString configName)
{
    ensureDescription();
    fileName = localName(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        setFailure(tr("Could not open %1 for reading").arg(fileName));
        return false;
    }
    QXmlStreamReader reader(&file);
    return setXML(reader, configName);
}

// Chains getXML(), LZO and Base64; loadCompressed() undoes the steps in reverse and needs the same
// configName. An empty string means compression failed.
QString ConfigParams::saveCompressed(QString configName) const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    getXML(writer, configName);

    QByteArray compressed;
    if (!LzoCodec::compress(xml, compressed)) {
        qCWarning(lcConfig) << "Could not compress data.";
        return {};
    }
    return QString::fromLatin1(compressed.toBase64());
}

bool ConfigParams::loadCompressed(QString data, QString configName)
{
    const QByteArray compressed = QByteArray::fromBase64(data.toLocal8Bit());
    QByteArray xml;
    // Empty input also ends here, because the decoder refuses it, and the set is left unchanged.
    if (!LzoCodec::decompress(compressed, xml, maxCompressedXml))
        return false;
    QXmlStreamReader reader(xml);
    return setXML(reader, configName);
}

// Only computes the translation and changes nothing in the set. Either output pointer may be null,
// and both are written only on success.
bool ConfigParams::renamedParam(QString name, double value, QString *newName, double *newValue) const
{
    ensureDescription();
    // A name the set still has is not treated as renamed.
    if (mParams.contains(name))
        return false;

    QString target;
    double targetValue = value;
    if (name == u"send_can_status") {
        // Only whole numbers from 0 to 5 pass. NaN fails the first comparison and infinity the
        // range test, so the int conversion and shift below stay defined.
        const double whole = std::trunc(value);
        if (whole != value || whole < 0 || whole > 5)
            return false;
        target = QStringLiteral("can_status_msgs_r1");
        // Turns a count into a mask with that many low bits set: 3 gives (1 << 3) - 1 = 7, 0 gives
        // 0 and 5 gives 31.
        targetValue = double((1 << int(whole)) - 1);
    } else if (name == u"send_can_status_rate_hz") {
        target = QStringLiteral("can_status_rate_1");
    } else if (name == u"foc_f_sw") {
        target = QStringLiteral("foc_f_zv");
    } else {
        return false;
    }

    // The new name must exist in this set too; applyRenamedParam() dereferences its record without
    // another check.
    if (!mParams.contains(target))
        return false;
    if (newName)
        *newName = target;
    if (newValue)
        *newValue = targetValue;
    return true;
}

bool ConfigParams::applyRenamedParam(QString name, double value)
{
    ensureDescription();
    QString newName;
    double newValue = 0.0;
    if (!renamedParam(name, value, &newName, &newValue))
        return false;

    // renamedParam() found the record.
    switch (mParams.constFind(newName)->type) {
    case CFG_T_DOUBLE:
        updateParamDouble(newName, newValue);
        return true;
    case CFG_T_INT:
    case CFG_T_BITFIELD:
        // The value arrives as a double, so a fraction is dropped (7.9 becomes 7) and out-of-range
        // numbers are held to the 32-bit limits.
        updateParamInt(newName, ConfigUtility::truncToInt32(newValue));
        return true;
    case CFG_T_ENUM:
        updateParamEnum(newName, ConfigUtility::truncToInt32(newValue));
        return true;
    case CFG_T_BOOL:
        updateParamBool(newName, newValue != 0);
        return true;
    // False makes setXML() log the old name as not found.
    default:
        return false;
    }
}
