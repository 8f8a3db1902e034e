/*
 * Collects parameters and their order through chained add() and serOnly() calls, then turns them
 * into a description document that build() has the target set parse. The parameters and the order
 * are kept apart, which lets the order hold names the set does not know. The order of the calls
 * becomes the serialization order.
 */
#ifndef BRINDLOW_TESTS_CONFIG_LAYOUTBUILDER_H
#define BRINDLOW_TESTS_CONFIG_LAYOUTBUILDER_H

#include "config/configparams.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// Builds a set with a serialization order the way the application does:
// through a description document.
class LayoutBuilder
{
public:
    LayoutBuilder &add(const QString &name, int type, int vTx = 0, const QStringList &enumNames = {})
    {
        ConfigParam p;
        p.type = type;
        p.vTx = vTx;
        p.enumNames = enumNames;
        return add(name, p);
    }

    LayoutBuilder &add(const QString &name, const ConfigParam &p)
    {
        mParams.addParam(name, p);
        mOrder.append(name);
        return *this;
    }

    // Names in the serialization order that are not parameters of the set.
    LayoutBuilder &serOnly(const QString &name)
    {
        mOrder.append(name);
        return *this;
    }

    QByteArray xml() const
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        mParams.getParamsXML(w);
        QString ser;
        for (const QString &n : mOrder)
            ser += QStringLiteral("<ser>%1</ser>").arg(n);
        QString text = QString::fromUtf8(out);
        // Only an empty SerOrder element is filled in, in either of its two spellings. The names
        // go in without escaping, so they must not contain XML markup characters.
        text.replace(QRegularExpression("<SerOrder\\s*/>|<SerOrder></SerOrder>"),
                     QStringLiteral("<SerOrder>%1</SerOrder>").arg(ser));
        return text.toUtf8();
    }

    bool build(ConfigParams &set) const
    {
        QXmlStreamReader reader(xml());
        return set.setParamsXML(reader);
    }

private:
    ConfigParams mParams;
    QStringList mOrder;
};

#endif // BRINDLOW_TESTS_CONFIG_LAYOUTBUILDER_H
