#ifndef BRINDLOW_APP_MARKDOWN_RAWBLOCKS_H
#define BRINDLOW_APP_MARKDOWN_RAWBLOCKS_H

#include "blockparser.h"

namespace markdown {

// Blocks whose lines are copied as written: no inline parsers, no inner
// blocks, no escaping. Each line is written as it comes, so at the end of
// the input the block simply stops.
class RawBlockParser : public BlockParser
{
public:
    RawBlockParser();
    bool IsFinished() const override { return mFinished; }
    void finishInput() override { mFinished = true; }
    bool takesRawLines() const override { return true; }

protected:
    bool isInlineBlockAllowed() const override { return false; }
    bool isLineParserAllowed() const override { return false; }

    bool mFinished = false;
};

// A fenced code block: "```" or "```lang" up to a line "```".
class CodeBlockParser : public RawBlockParser
{
public:
    // `style` is paletteStyle(), kept by the caller while the block lives.
    explicit CodeBlockParser(std::string_view style);
    static bool IsStartingLine(const std::string &line);
    // The pre element's style attribute value, quotes included, in the
    // palette's code colours.
    static std::string paletteStyle();
    // Without its closing fence the block still closes its tags.
    void finishInput() override;

protected:
    void parseBlock(std::string &line) override;

private:
    std::string codeStart(std::string_view language) const;

    std::string_view mStyle;
    bool mStarted = false;
};

// "$$" up to a line that ends in "$$".
class LatexBlockParser : public RawBlockParser
{
public:
    static bool IsStartingLine(const std::string &line);

protected:
    void parseBlock(std::string &line) override;
};

// Raw HTML from a line starting with "<" up to an empty line that follows a
// line ending in ">".
class HtmlParser : public RawBlockParser
{
public:
    static bool IsStartingLine(const std::string &line);

protected:
    void parseBlock(std::string &line) override;

private:
    bool mLastEndedWithTag = false;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_RAWBLOCKS_H
