#ifndef BRINDLOW_APP_MARKDOWN_BLOCKPARSER_H
#define BRINDLOW_APP_MARKDOWN_BLOCKPARSER_H

#include <functional>
#include <memory>
#include <string>

namespace markdown {

class BlockParser;
using BlockParserPtr = std::shared_ptr<BlockParser>;
// Rewrites a line in place with the inline parsers.
using LineHook = std::function<void(std::string &line)>;
// The block a line opens inside another block, or none.
using BlockFactory = std::function<BlockParserPtr(const std::string &line)>;

// One block of the document, fed line by line until it is finished; it
// writes its HTML into its output as it goes. A block may hold an inner
// block (quotes, lists) made by its factory.
class BlockParser
{
public:
    // A block this many levels inside a top-level block opens no inner
    // block: deeper markers stay its text, so hostile input can neither
    // exhaust the stack nor make every line pass through thousands of
    // levels.
    static constexpr int maxNesting = 32;

    BlockParser(LineHook hook, BlockFactory factory);
    virtual ~BlockParser();
    BlockParser(const BlockParser &) = delete;
    BlockParser &operator=(const BlockParser &) = delete;

    // May leave `line` in any state: the caller reads no more of it.
    virtual void AddLine(std::string &line);
    virtual bool IsFinished() const = 0;

    // The input ended: the block finishes as if empty lines followed and
    // writes everything it collected. This default suits the blocks an
    // empty line ends.
    virtual void finishInput();
    // Blocks that copy lines as written (code, LaTeX, raw HTML); a quote
    // gives them its lines without the space it adds to join text.
    virtual bool takesRawLines() const { return false; }

    // The HTML the block and its inner blocks wrote: their own buffer, or
    // the document after writeInto.
    const std::string &output() const { return *mOutput; }
    // From the first line on, the block and the blocks it opens write at the
    // end of `document` instead of into a buffer of their own, which spares
    // the driver copying each block's HTML. The order is the same: an outer
    // block writes nothing while its inner block is open.
    void writeInto(std::string &document) { mOutput = &document; }
    // The line that ended a paragraph because it opens another block.
    const std::string &heldLine() const { return mHeldLine; }

protected:
    virtual bool isInlineBlockAllowed() const = 0;
    virtual bool isLineParserAllowed() const = 0;
    virtual void parseBlock(std::string &line) = 0;

    void runHook(std::string &line) const;
    // The factory's block for the line, one level deeper; none at the
    // nesting limit.
    BlockParserPtr makeInner(const std::string &line) const;
    // Where the block writes its HTML.
    std::string &out() { return *mOutput; }

    // The inner block takes the line; once finished (it has written its
    // HTML where this block writes), it is dropped. Returns the line it
    // held, if any.
    std::string feedInner(std::string line);
    void finishInner();

    BlockParserPtr mInner;
    std::string mHeldLine;

private:
    std::string mOwnOutput;
    std::string *mOutput = &mOwnOutput;
    LineHook mHook;
    BlockFactory mFactory;
    int mNesting = 0;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_BLOCKPARSER_H
