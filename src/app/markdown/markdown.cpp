#include "markdown.h"

#include "markdownlog.h"
#include "parser.h"

#include <string_view>

Q_LOGGING_CATEGORY(lcMarkdown, "brindlow.app.markdown")

namespace markdown {

namespace {

constexpr std::string_view docType = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                     "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";

} // namespace

QString toHtmlDocument(const QString &text)
{
    auto config = std::make_shared<ParserConfig>();
    config->parserBits = AllKinds & ~std::uint32_t(LatexBlockKind);
    const Parser parser(config);

    const QByteArray bytes = text.toUtf8();
    // Markup makes the HTML longer than the text, seldom more than three
    // times: room for that saves growing a large buffer step by step (and
    // the pages of the room left unused are never touched).
    std::string html;
    html.reserve(docType.size() + 3 * std::size_t(bytes.size()));
    html.append(docType);
    parser.Parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), html);
    return QString::fromUtf8(html.data(), qsizetype(html.size()));
}

} // namespace markdown
