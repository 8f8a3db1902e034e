#include "markdown.h"

#include "markdownlog.h"
#include "parser.h"

#include <istream>
#include <streambuf>

Q_LOGGING_CATEGORY(lcMarkdown, "brindlow.app.markdown")

namespace markdown {

namespace {

// Reads the UTF-8 bytes where they are, without copying them into a string
// stream first.
class BytesBuffer : public std::streambuf
{
public:
    explicit BytesBuffer(QByteArray &bytes) { setg(bytes.data(), bytes.data(), bytes.data() + bytes.size()); }
};

constexpr std::string_view docType = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                     "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";

} // namespace

QString toHtmlDocument(const QString &text)
{
    auto config = std::make_shared<ParserConfig>();
    config->parserBits = AllKinds & ~std::uint32_t(LatexBlockKind);
    const Parser parser(config);

    QByteArray bytes = text.toUtf8();
    BytesBuffer buffer(bytes);
    std::istream input(&buffer);
    // Markup makes the HTML longer than the text: room for twice the text
    // saves growing a large buffer step by step.
    std::string html;
    html.reserve(docType.size() + 2 * std::size_t(bytes.size()));
    html.append(docType);
    parser.Parse(input, html);
    return QString::fromUtf8(html.data(), qsizetype(html.size()));
}

} // namespace markdown
