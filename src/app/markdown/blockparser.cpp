/*
 * Drives one block line by line: parseBlock sees the line first, then an inner block may take it,
 * and otherwise the inline hook rewrites it and it joins the output.
 */
#include "blockparser.h"

namespace markdown {

BlockParser::BlockParser(LineHook hook, BlockFactory factory)
    : mHook(std::move(hook))
    , mFactory(std::move(factory))
{
}

BlockParser::~BlockParser() = default;

void BlockParser::AddLine(std::string &line)
{
    parseBlock(line);
    if (isInlineBlockAllowed() && !mInner)
        mInner = makeInner(line);
    if (mInner) {
        feedInner(std::move(line)); // the caller reads no more of it
        return;
    }
    if (isLineParserAllowed())
        runHook(line);
    out() += line;
}

void BlockParser::finishInput()
{
    std::string empty;
    AddLine(empty);
}

void BlockParser::runHook(std::string &line) const
{
    if (mHook)
        mHook(line);
}

BlockParserPtr BlockParser::makeInner(const std::string &line) const
{
    if (!mFactory || mNesting >= maxNesting)
        return {};
    BlockParserPtr inner = mFactory(line);
    if (inner) {
        inner->mNesting = mNesting + 1;
        // The pointer is copied, so a later writeInto on this block would not reach an inner block
        // already open.
        inner->mOutput = mOutput;
    }
    return inner;
}

std::string BlockParser::feedInner(std::string line)
{
    mInner->AddLine(line);
    if (!mInner->IsFinished())
        return {};
    // Moved out first, because reset() may destroy the block that owns the line.
    std::string held = std::move(mInner->mHeldLine);
    mInner.reset();
    return held;
}

void BlockParser::finishInner()
{
    if (!mInner)
        return;
    // The inner block writes what it has collected before it is dropped.
    mInner->finishInput();
    mInner.reset();
}

} // namespace markdown
