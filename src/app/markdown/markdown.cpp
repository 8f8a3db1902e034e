#include "markdown.h"

#include "markdownlog.h"
#include "parser.h"

#include <string_view>

Q_LOGGING_CATEGORY(lcMarkdown, "brindlow.app.markdown")

namespace markdown {

namespace {

constexpr std::string_view docType = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                     "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n";

// The length of `html` up to the end of its last whole UTF-8 sequence: a
// piece cut there decodes on its own.
std::size_t wholeSequences(const std::string &html)
{
    const std::size_t size = html.size();
    // The first byte of the last sequence: at most three continuation bytes
    // back.
    std::size_t start = size;
    while (start > 0 && size - start < 4) {
        --start;
        if ((uchar(html[start]) & 0xC0) != 0x80)
            break;
    }
    const uchar first = start < size ? uchar(html[start]) : 0;
    if (first < 0xC0)
        return size; // ASCII, or no lead byte: the decoder replaces those
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    return size - start >= length ? size : start;
}

} // namespace

QString toHtmlDocument(const QString &text)
{
    auto config = std::make_shared<ParserConfig>();
    config->parserBits = AllKinds & ~std::uint32_t(LatexBlockKind);
    const Parser parser(config);

    const QByteArray bytes = text.toUtf8();
    // The HTML is decoded into the document piece by piece as the parser
    // writes it: a buffer of the whole HTML in UTF-8 would be as many more
    // fresh pages to fault in, the larger part of a large text's cost.
    // Markup makes the HTML longer than the text, seldom more than three
    // times: room for that saves growing the document step by step, and the
    // pages of the room left unused are never touched.
    QString document;
    document.reserve(qsizetype(docType.size()) + 3 * bytes.size());
    const auto flush = [&document](std::string &html) {
        const std::size_t whole = wholeSequences(html);
        document.append(QString::fromUtf8(html.data(), qsizetype(whole)));
        html.erase(0, whole);
    };
    std::string html;
    html.reserve(2 * Parser::flushBytes);
    html.append(docType);
    parser.Parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), html, flush);
    document.append(QString::fromUtf8(html.data(), qsizetype(html.size()))); // a cut sequence, if any
    return document;
}

} // namespace markdown
