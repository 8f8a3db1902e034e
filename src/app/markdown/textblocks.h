#ifndef BRINDLOW_APP_MARKDOWN_TEXTBLOCKS_H
#define BRINDLOW_APP_MARKDOWN_TEXTBLOCKS_H

#include "blockparser.h"

namespace markdown {

// Lines joined by a space up to an empty line or a line that opens another
// block, which the paragraph holds for the driver.
class ParagraphParser : public BlockParser
{
public:
    ParagraphParser(LineHook hook, bool paragraphTags);
    static bool IsStartingLine(const std::string &line);
    // Start tests of the blocks that end a paragraph, whatever the parser
    // bits say.
    static bool opensOtherBlock(const std::string &line);
    bool IsFinished() const override { return mFinished; }

protected:
    bool isInlineBlockAllowed() const override { return false; }
    bool isLineParserAllowed() const override { return true; }
    void parseBlock(std::string &line) override;

private:
    bool mStarted = false;
    bool mFinished = false;
    bool mParagraphTags;
};

// "# " to "###### ": one line, <h1> to <h6>.
class HeadlineParser : public BlockParser
{
public:
    HeadlineParser(LineHook hook, bool lineParserAllowed);
    static bool IsStartingLine(const std::string &line);
    bool IsFinished() const override { return true; }

protected:
    bool isInlineBlockAllowed() const override { return false; }
    bool isLineParserAllowed() const override { return mLineParserAllowed; }
    void parseBlock(std::string &line) override;

private:
    bool mLineParserAllowed;
};

// "---": one line, <hr/>.
class HorizontalLineParser : public BlockParser
{
public:
    HorizontalLineParser();
    static bool IsStartingLine(const std::string &line);
    bool IsFinished() const override { return true; }

protected:
    bool isInlineBlockAllowed() const override { return false; }
    bool isLineParserAllowed() const override { return false; }
    void parseBlock(std::string &line) override;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_TEXTBLOCKS_H
