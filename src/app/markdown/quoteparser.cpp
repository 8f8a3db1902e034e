#include "quoteparser.h"

#include "linematch.h"

namespace markdown {

QuoteParser::QuoteParser(LineHook hook, BlockFactory factory)
    : BlockParser(std::move(hook), std::move(factory))
{
}

bool QuoteParser::IsStartingLine(const std::string &line)
{
    return linematch::startsWithThenAny(line, ">");
}

std::size_t QuoteParser::markerLength(const std::string &line)
{
    // "> " and then ">": '> > x' is one level, '>> x' opens an inner quote.
    const std::size_t first = line.starts_with("> ") ? 2 : 0;
    return line.size() > first && line[first] == '>' ? first + 1 : first;
}

void QuoteParser::parseBlock(std::string &line)
{
    line.erase(0, markerLength(line));
    if (!line.empty())
        line += ' ';
}

void QuoteParser::AddLine(std::string &line)
{
    if (!mStarted) {
        out() += "<blockquote>";
        mStarted = true;
    }
    const bool receivedEmpty = line.empty();
    const std::size_t rawSize = line.size() - markerLength(line);
    parseBlock(line);

    for (;;) {
        if (!mInner)
            mInner = makeInner(line);
        if (!mInner)
            break;
        // Code and HTML take the line as written, so a closing fence stays
        // exactly "```" and a tag line still ends with ">".
        const std::string held = feedInner(mInner->takesRawLines() ? line.substr(0, rawSize) : line);
        if (held.empty())
            return;
        // An inner paragraph ended at this line because it opens another
        // block: the quote opens that block with it, as the driver does.
    }

    runHook(line);
    if (receivedEmpty) {
        out() += "</blockquote>";
        mFinished = true;
    }
    out() += line;
}

void QuoteParser::finishInput()
{
    finishInner();
    out() += "</blockquote>";
    mFinished = true;
}

} // namespace markdown
