#ifndef BRINDLOW_APP_MARKDOWN_PARSER_H
#define BRINDLOW_APP_MARKDOWN_PARSER_H

#include "blockparser.h"
#include "parserconfig.h"

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace markdown {

class LineParser;

// The document driver: reads the text line by line, opens the block each
// line starts, feeds it until it is finished and joins the blocks' HTML.
// It also owns the inline parsers every block's line hook runs.
class Parser
{
public:
    // Without a configuration every parser kind is used and every flag is on.
    explicit Parser(std::shared_ptr<ParserConfig> config = {});
    ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    std::string Parse(std::istream &markdown) const;
    // Takes HTML written so far from the front of `html`, as much as it can.
    using Flush = std::function<void(std::string &html)>;
    // Puts the next line of the text, without its line feed, into `line`;
    // false after the last one.
    using LineSource = std::function<bool(std::string &line)>;
    // The same for lines read one at a time, so that a caller need not hold
    // the whole text in UTF-8; its HTML is appended to `html`, so a caller
    // can put text before it and size the buffer once. With `flush`, `html`
    // goes to it whenever it holds flushBytes or more, and at the end: a
    // large text's HTML then passes through a small buffer that stays in the
    // cache instead of one of its whole size.
    void Parse(const LineSource &nextLine, std::string &html, const Flush &flush = {}) const;
    static constexpr std::size_t flushBytes = 32 * 1024;

    BlockParserPtr getBlockParserForLine(const std::string &line) const;
    void runLineParser(std::string &line) const;
    BlockParserPtr createOrderedListParser() const;
    BlockParserPtr createUnorderedListParser() const;

private:
    bool uses(ParserKind kind) const { return !mConfig || (mConfig->parserBits & kind) != 0; }
    template<typename InlineParser> void addLineParser(ParserKind kind);
    LineHook lineHook() const;
    // The driver's step for one line: it opens a block, which writes into
    // `html`, or goes to the open one.
    void feedLine(std::string &line, BlockParserPtr &block, std::string &html) const;
    static void finishText(BlockParserPtr &block);
    BlockParserPtr listForLine(const std::string &line) const;
    BlockParserPtr checklistForLine(const std::string &line) const;

    std::shared_ptr<ParserConfig> mConfig;
    // The code blocks' style, looked up in the palette once per Parse.
    mutable std::string mCodeStyle;
    // In the order they run: images before links, double delimiters before
    // single ones.
    std::vector<std::unique_ptr<LineParser>> mLineParsers;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_PARSER_H
