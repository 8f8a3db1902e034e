/*
 * Turns paragraphs, headlines and rules into HTML by rewriting each line in place. Headlines and
 * rules are done after one line, while a paragraph stays open across lines and has to recognise
 * where it ends. For that it asks the start tests of other block parsers, so a change to one of
 * those tests also changes where paragraphs stop.
 */
#include "textblocks.h"

#include "linematch.h"
#include "listparsers.h"
#include "quoteparser.h"
#include "rawblocks.h"
#include "tableparser.h"

#include <algorithm>

namespace markdown {

ParagraphParser::ParagraphParser(LineHook hook, bool paragraphTags)
    : BlockParser(std::move(hook), {})
    , mParagraphTags(paragraphTags)
{
}

bool ParagraphParser::IsStartingLine(const std::string &line)
{
    return !line.empty();
}

bool ParagraphParser::opensOtherBlock(const std::string &line)
{
    return CodeBlockParser::IsStartingLine(line) || HeadlineParser::IsStartingLine(line) ||
           HorizontalLineParser::IsStartingLine(line) || QuoteParser::IsStartingLine(line) ||
           TableParser::IsStartingLine(line) || ChecklistParser::IsStartingLine(line) ||
           OrderedListParser::IsStartingLine(line) || UnorderedListParser::IsStartingLine(line) ||
           HtmlParser::IsStartingLine(line);
}

void ParagraphParser::parseBlock(std::string &line)
{
    // The first line is taken as text without a look at the other blocks' start tests; only later
    // lines can end the paragraph.
    if (!mStarted) {
        if (mParagraphTags)
            line.insert(0, "<p>");
        line += ' ';
        mStarted = true;
        return;
    }
    if (line.empty() || opensOtherBlock(line)) {
        // Copied before the line is overwritten with the closing markup, or the text that opens
        // the next block would be lost.
        mHeldLine = line; // empty when the paragraph simply ends
        line = mParagraphTags ? "</p>" : "<br/>";
        mFinished = true;
        return;
    }
    line += ' ';
}

HeadlineParser::HeadlineParser(LineHook hook, bool lineParserAllowed)
    : BlockParser(std::move(hook), {})
    , mLineParserAllowed(lineParserAllowed)
{
}

namespace {

// The number of leading "#" of a headline line, 0 when it is none.
std::size_t headlineLevel(const std::string &line)
{
    // A line of nothing but "#" finds no other character, so the count becomes the line's size and
    // the test below turns it down, as it does "#Title" and seven marks.
    const std::size_t marks = std::min(line.find_first_not_of('#'), line.size());
    if (marks < 1 || marks > 6 || marks >= line.size() || line[marks] != ' ')
        return 0;
    return marks;
}

} // namespace

bool HeadlineParser::IsStartingLine(const std::string &line)
{
    return headlineLevel(line) > 0 && !linematch::holdsCarriageReturn(line);
}

void HeadlineParser::parseBlock(std::string &line)
{
    const std::size_t level = headlineLevel(line);
    if (level == 0)
        return;
    const char digit = char('0' + level);
    std::string headline;
    headline.reserve(line.size() + 9);
    headline.append("<h").append(1, digit).append(">");
    // Skips the marks and the one space after them: "## Hi" has level 2, is copied from index 3
    // and becomes "<h2>Hi</h2>".
    headline.append(line, level + 1, std::string::npos);
    headline.append("</h").append(1, digit).append(">");
    line = std::move(headline);
}

HorizontalLineParser::HorizontalLineParser()
    : BlockParser({}, {})
{
}

bool HorizontalLineParser::IsStartingLine(const std::string &line)
{
    return line == "---";
}

void HorizontalLineParser::parseBlock(std::string &line)
{
    if (IsStartingLine(line))
        line = "<hr/>";
}

} // namespace markdown
