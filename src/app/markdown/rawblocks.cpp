/*
 * Rewrites the lines of code, "$$" and HTML blocks in place in parseBlock, which also decides when
 * the block is finished. Code fences become HTML tags, while the other two kinds keep their own
 * delimiters. Code and HTML blocks carry a flag from one line to the next, so lines must come in
 * order.
 */
#include "rawblocks.h"

#include "app/apppalette.h"
#include "linematch.h"

namespace markdown {

namespace {

constexpr std::string_view fence = "```";
// The opening tags nest with this closing markup.
constexpr std::string_view codeEnd = "</code></span></pre>";

} // namespace

RawBlockParser::RawBlockParser()
    : BlockParser({}, {})
{
}

CodeBlockParser::CodeBlockParser(std::string_view style)
    : mStyle(style)
{
}

std::string CodeBlockParser::paletteStyle()
{
    const std::string background = AppPalette::hexColor(QStringLiteral("lightBackground")).toStdString();
    const std::string text = AppPalette::hexColor(QStringLiteral("lightText")).toStdString();
    return "\"background: " + background + "; margin-left:12px; color:" + text + ";\"";
}

std::string CodeBlockParser::codeStart(std::string_view language) const
{
    std::string start;
    // mStyle brings its own quotes, so none are added here.
    start.append("<pre style=").append(mStyle);
    if (!language.empty())
        start.append(" class=\"").append(language).append("\"");
    start += "><span style=\"font-family:'DejaVu Sans Mono';\"><code>\n";
    return start;
}

bool CodeBlockParser::IsStartingLine(const std::string &line)
{
    return linematch::startsWithThenAny(line, fence);
}

void CodeBlockParser::parseBlock(std::string &line)
{
    if (line == fence) {
        line = mStarted ? std::string(codeEnd) : codeStart({});
        // Takes mStarted before it is set below, so the first bare fence opens the block and the
        // next one closes it.
        mFinished = mStarted;
        mStarted = true;
        return;
    }
    // "```cpp" opens a block with class "cpp"; once the block is open, the same line is plain
    // content.
    if (!mStarted && line.starts_with(fence)) {
        line = codeStart(std::string_view(line).substr(fence.size()));
        mStarted = true;
        return;
    }
    line += '\n';
}

void CodeBlockParser::finishInput()
{
    if (mFinished)
        return;
    // No line is left to rewrite, so the closing tags go straight to the output.
    out() += codeEnd;
    mFinished = true;
}

bool LatexBlockParser::IsStartingLine(const std::string &line)
{
    return linematch::startsWithThenAny(line, "$$");
}

void LatexBlockParser::parseBlock(std::string &line)
{
    // The block opens on a line starting with "$$" and ends on a line ending
    // with it, so a first line of just "$$" opens and closes it.
    if (line.size() >= 2 && line.ends_with("$$"))
        mFinished = true;
    line += '\n';
}

bool HtmlParser::IsStartingLine(const std::string &line)
{
    return !line.empty() && line.front() == '<';
}

void HtmlParser::parseBlock(std::string &line)
{
    if (line.empty()) {
        // After "<p>" an empty line ends the block; after "some text" it does not, and the block
        // goes on.
        mFinished = mLastEndedWithTag;
        return;
    }
    mLastEndedWithTag = line.back() == '>';
    if (!mLastEndedWithTag)
        line += ' ';
}

} // namespace markdown
