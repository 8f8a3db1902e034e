/*
 * Splits a text into blocks and collects their HTML. Both Parse overloads run the same loop:
 * feedLine picks a block parser when none is open, hands it the line and drops it once finished,
 * and finishText closes the one left at the end. Blocks call back through hooks and factories that
 * hold the Parser's bare pointer, so it must outlive them. Calls share the code style and the
 * inline parsers with their buffers, so one Parser serves one Parse at a time.
 */
#include "parser.h"

#include "lineparsers.h"
#include "listparsers.h"
#include "quoteparser.h"
#include "rawblocks.h"
#include "tableparser.h"
#include "textblocks.h"

#include <algorithm>

namespace markdown {

template<typename InlineParser> void Parser::addLineParser(ParserKind kind)
{
    if (uses(kind))
        mLineParsers.push_back(std::make_unique<InlineParser>());
}

Parser::Parser(std::shared_ptr<ParserConfig> config)
    : mConfig(std::move(config))
{
    // The flags are folded into the caller's own config object before the inline parsers are
    // chosen. Those are fixed from here on, whereas the block kinds read the bits again at each
    // line.
    if (mConfig) {
        if (!mConfig->emphasisOn)
            mConfig->parserBits &= ~std::uint32_t(EmphasizedKind);
        if (!mConfig->htmlInParagraphs)
            mConfig->parserBits |= HtmlKind;
    }
    addLineParser<ImageParser>(ImageKind);
    addLineParser<LinkParser>(LinkKind);
    // A single-star pass ahead of this one would pair up the stars of "**a**" and leave no double
    // ones.
    addLineParser<StrongParser>(StrongKind);
    addLineParser<EmphasizedParser>(EmphasizedKind);
    addLineParser<StrikeThroughParser>(StrikeThroughKind);
    addLineParser<InlineCodeParser>(InlineCodeKind);
    addLineParser<ItalicParser>(ItalicKind);
    addLineParser<BreakLineParser>(BreakLineKind);
}

Parser::~Parser() = default;

LineHook Parser::lineHook() const
{
    return [this](std::string &line) { runLineParser(line); };
}

std::string Parser::Parse(std::istream &markdown) const
{
    mCodeStyle.clear(); // the palette may have changed since the last text
    std::string html;
    BlockParserPtr block;
    std::string line;
    while (std::getline(markdown, line))
        feedLine(line, block, html);
    finishText(block);
    return html;
}

void Parser::Parse(const LineSource &nextLine, std::string &html, const Flush &flush) const
{
    mCodeStyle.clear();
    BlockParserPtr block;
    std::string line;
    while (nextLine(line)) {
        feedLine(line, block, html);
        // Blocks only append to the HTML, so what they wrote can go at any
        // time, an open block's part too.
        if (flush && html.size() >= flushBytes)
            flush(html);
    }
    finishText(block);
    // Called even for a short or empty rest; whatever the flush leaves stays in the caller's
    // `html`.
    if (flush)
        flush(html);
}

void Parser::feedLine(std::string &line, BlockParserPtr &block, std::string &html) const
{
    for (;;) {
        if (!block) {
            block = getBlockParserForLine(line);
            if (!block)
                return; // an empty line opens nothing
            block->writeInto(html);
        }
        block->AddLine(line);
        if (!block->IsFinished())
            return;
        // Taken before the block is dropped: AddLine may have rewritten `line`, and the held text
        // comes from the block.
        line = block->heldLine();
        block.reset();
        if (line.empty())
            return;
        // The line that ended a paragraph opens the next block.
    }
}

void Parser::finishText(BlockParserPtr &block)
{
    // Text is not lost: an open block finishes as if empty lines followed.
    if (block)
        block->finishInput();
}

// The first match wins, so the order decides shared openings: "* a" suits both a checklist and an
// unordered list, and becomes a checklist while that kind is on. The paragraph comes last as the
// fallback.
BlockParserPtr Parser::getBlockParserForLine(const std::string &line) const
{
    if (uses(CodeBlockKind) && CodeBlockParser::IsStartingLine(line)) {
        if (mCodeStyle.empty())
            mCodeStyle = CodeBlockParser::paletteStyle();
        return std::make_shared<CodeBlockParser>(mCodeStyle);
    }
    if (uses(LatexBlockKind) && LatexBlockParser::IsStartingLine(line))
        return std::make_shared<LatexBlockParser>();
    if (uses(HeadlineKind) && HeadlineParser::IsStartingLine(line)) {
        const bool inlineText = !mConfig || mConfig->headlineInline;
        return std::make_shared<HeadlineParser>(inlineText ? lineHook() : LineHook(), inlineText);
    }
    if (uses(HorizontalLineKind) && HorizontalLineParser::IsStartingLine(line))
        return std::make_shared<HorizontalLineParser>();
    if (uses(QuoteKind) && QuoteParser::IsStartingLine(line))
        return std::make_shared<QuoteParser>(
            lineHook(), [this](const std::string &inner) { return getBlockParserForLine(inner); });
    if (uses(TableKind) && TableParser::IsStartingLine(line))
        return std::make_shared<TableParser>(lineHook());
    if (uses(ChecklistKind) && ChecklistParser::IsStartingLine(line))
        return checklistForLine(line);
    if (uses(OrderedListKind) && OrderedListParser::IsStartingLine(line))
        return createOrderedListParser();
    if (uses(UnorderedListKind) && UnorderedListParser::IsStartingLine(line))
        return createUnorderedListParser();
    if (uses(HtmlKind) && HtmlParser::IsStartingLine(line))
        return std::make_shared<HtmlParser>();
    if (ParagraphParser::IsStartingLine(line))
        return std::make_shared<ParagraphParser>(lineHook(), uses(ParagraphTagsKind));
    return {};
}

void Parser::runLineParser(std::string &line) const
{
    // "a *b*" gives the bit 1 << 1 = 2: with every kind on, the strong and italic parsers run and
    // the other six are skipped. A marker rewritten away may stay set, which costs a search and no
    // more.
    MarkerSet present = markersIn(line);
    for (const auto &parser : mLineParsers) {
        if ((parser->markers() & present) == 0)
            continue;
        parser->Parse(line);
        // An image's cache path may hold a "_" the line did not have; by the old bits the parser
        // for it would be skipped.
        if (parser->addsText())
            present = markersIn(line);
    }
}

BlockParserPtr Parser::createOrderedListParser() const
{
    return std::make_shared<OrderedListParser>(lineHook(),
                                               [this](const std::string &line) { return listForLine(line); });
}

BlockParserPtr Parser::createUnorderedListParser() const
{
    return std::make_shared<UnorderedListParser>(
        lineHook(), [this](const std::string &line) { return listForLine(line); });
}

// Lists nest only lists, so their items are never wrapped in paragraphs.
BlockParserPtr Parser::listForLine(const std::string &line) const
{
    if (uses(OrderedListKind) && OrderedListParser::IsStartingLine(line))
        return createOrderedListParser();
    if (uses(UnorderedListKind) && UnorderedListParser::IsStartingLine(line))
        return createUnorderedListParser();
    return {};
}

// Checklists nest only checklists, so their end marks name no other list; a further nested kind
// would need its marks there.
BlockParserPtr Parser::checklistForLine(const std::string &line) const
{
    if (!uses(ChecklistKind) || !ChecklistParser::IsStartingLine(line))
        return {};
    return std::make_shared<ChecklistParser>(
        lineHook(), [this](const std::string &inner) { return checklistForLine(inner); });
}

} // namespace markdown
