#ifndef BRINDLOW_APP_MARKDOWN_LINEPARSERS_H
#define BRINDLOW_APP_MARKDOWN_LINEPARSERS_H

#include "imagecache.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace markdown {

// The characters inline markup starts with, one bit each (1 << the place in
// markerChars). A parser leaves a line without its characters as it is, so
// one look at the line spares the parsers with nothing to do their searches.
using MarkerSet = std::uint32_t;
constexpr std::string_view markerChars = "[*_~`\r";

constexpr MarkerSet markerOf(char c)
{
    const std::size_t place = markerChars.find(c);
    return place == std::string_view::npos ? 0 : MarkerSet(1) << place;
}

MarkerSet markersIn(std::string_view text);

// Rewrites one line of text in place into HTML.
class LineParser
{
public:
    virtual ~LineParser();
    virtual void Parse(std::string &line) = 0;
    // The markers without one of which Parse leaves a line as it is.
    virtual MarkerSet markers() const = 0;
    // Whether Parse may write text that was not in the line, and so
    // markers it did not hold.
    virtual bool addsText() const { return false; }

protected:
    // The rewrites' second buffer (see linematch), kept for the rendering.
    std::string mScratch;
};

// "![alt](path)" as <img>, remote images shown from the image cache.
class ImageParser : public LineParser
{
public:
    void Parse(std::string &line) override;
    MarkerSet markers() const override { return markerOf('['); }
    // The source of a remote image is its cache file's path.
    bool addsText() const override { return true; }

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
    MarkerSet markers() const override { return markerOf('['); }
};

// The delimiter pairs, rewritten left to right: the pair rule looks at
// nothing but the delimiters (not at code spans, tags or addresses).
class PairParser : public LineParser
{
public:
    void Parse(std::string &line) override;
    MarkerSet markers() const override { return markerOf(mDelimiter.front()); }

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
    MarkerSet markers() const override { return markerOf('*') | markerOf('_'); }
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
    MarkerSet markers() const override { return markerOf('\r'); }
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_LINEPARSERS_H
