#ifndef BRINDLOW_CONFIG_XMLTEXT_H
#define BRINDLOW_CONFIG_XMLTEXT_H

#include <QString>

class QXmlStreamWriter;

namespace XmlText {

// Writes <name>text</name> so that a reader gets exactly `text` back. XML
// reads a carriage return in text as a line feed, and QXmlStreamWriter writes
// it as it is; here it goes out as the character reference "&#13;".
void writeTextElement(QXmlStreamWriter &writer, const QString &name, const QString &text);

} // namespace XmlText

#endif // BRINDLOW_CONFIG_XMLTEXT_H
