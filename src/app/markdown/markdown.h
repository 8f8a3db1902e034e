#ifndef BRINDLOW_APP_MARKDOWN_MARKDOWN_H
#define BRINDLOW_APP_MARKDOWN_MARKDOWN_H

#include <QString>

namespace markdown {

// The application's Markdown as an HTML 4.0 document for rich text: the
// document type line, then the blocks; no html, head or body elements.
// Nothing is escaped, and raw HTML passes through.
QString toHtmlDocument(const QString &text);

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_MARKDOWN_H
