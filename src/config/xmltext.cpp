/*
 * Splits text at its carriage returns and writes a reference between the pieces; text without one
 * goes through the writer's own call.
 */
#include "config/xmltext.h"

#include <QXmlStreamWriter>

namespace XmlText {

void writeTextElement(QXmlStreamWriter &writer, const QString &name, const QString &text)
{
    const QChar carriageReturn(u'\r');
    if (!text.contains(carriageReturn)) {
        writer.writeTextElement(name, text);
        return;
    }
    writer.writeStartElement(name);
    const QStringList parts = text.split(carriageReturn);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Empty pieces count too: "a\r\rb" splits into "a", "" and "b", which gives two
        // references.
        if (i > 0)
            writer.writeEntityReference(QStringLiteral("#13"));
        writer.writeCharacters(parts.at(i));
    }
    writer.writeEndElement();
}

} // namespace XmlText
