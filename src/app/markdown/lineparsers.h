#ifndef BRINDLOW_APP_MARKDOWN_LINEPARSERS_H
#define BRINDLOW_APP_MARKDOWN_LINEPARSERS_H

#include "imagecache.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace markdown {

// Rewrites one line of text in place into HTML.
class LineParser
{
public:
    virtual ~LineParser();
    virtual void Parse(std::string &line) = 0;

protected:
    // The rewrites' second buffer (see linematch), kept for the rendering.
    std::string mScratch;
};

// "![alt](path)" as <img>, remote images shown from the image cache.
class ImageParser : public LineParser
{
public:
    void Parse(std::string &line) override;

private:
    const std::string &source(std::string_view path);

    ImageCache mCache;
    // Each path's source for this rendering: a description repeats its
    // images, and resolving one asks the file system. Nothing a rendering
    // does changes the answer (a download runs after it).
    std::unordered_map<std::string, std::string> mSources;
};

// "[text](target)" as <a href>.
class LinkParser : public LineParser
{
public:
    void Parse(std::string &line) override;
};

// The delimiter pairs, rewritten left to right: the pair rule looks at
// nothing but the delimiters (not at code spans, tags or addresses).
class PairParser : public LineParser
{
public:
    void Parse(std::string &line) override;

protected:
    PairParser(std::string_view delimiter, std::string_view tag);

private:
    std::string_view mDelimiter;
    std::string_view mTag;
};

// "**" pairs and then "__" pairs as <strong>.
class StrongParser : public LineParser
{
public:
    void Parse(std::string &line) override;
};

// "_" pairs as <em>, inside words too.
class EmphasizedParser : public PairParser
{
public:
    EmphasizedParser();
};

// "~~" pairs as <s>.
class StrikeThroughParser : public PairParser
{
public:
    StrikeThroughParser();
};

// "`" pairs as <code>.
class InlineCodeParser : public PairParser
{
public:
    InlineCodeParser();
};

// "*" pairs as <i>.
class ItalicParser : public PairParser
{
public:
    ItalicParser();
};

// A carriage return (with or without a line feed after it) as <br>.
class BreakLineParser : public LineParser
{
public:
    void Parse(std::string &line) override;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_LINEPARSERS_H
