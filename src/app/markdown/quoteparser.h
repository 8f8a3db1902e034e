#ifndef BRINDLOW_APP_MARKDOWN_QUOTEPARSER_H
#define BRINDLOW_APP_MARKDOWN_QUOTEPARSER_H

#include "blockparser.h"

namespace markdown {

// Lines starting with ">", up to an empty line that arrives while no inner
// block is open. The quote's lines, without their markers, open and feed
// any other block, another quote included.
class QuoteParser : public BlockParser
{
public:
    QuoteParser(LineHook hook, BlockFactory factory);
    static bool IsStartingLine(const std::string &line);
    void AddLine(std::string &line) override;
    bool IsFinished() const override { return mFinished; }
    void finishInput() override;

protected:
    bool isInlineBlockAllowed() const override { return true; }
    bool isLineParserAllowed() const override { return true; }
    // Drops the markers and adds a space to join the text.
    void parseBlock(std::string &line) override;

private:
    // The length of the markers parseBlock drops.
    static std::size_t markerLength(const std::string &line);

    bool mStarted = false;
    bool mFinished = false;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_QUOTEPARSER_H
