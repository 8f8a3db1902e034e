/*
 * Replaces Markdown marks within a line by HTML tags and reports which marks a line holds. The
 * parsers pass their delimiter or a render callback to the linematch functions and reuse mScratch
 * between calls. Order matters to whoever runs them: the link pattern also fits the tail of an
 * image, and the single marks also fit the double ones, so images go before links and strong text
 * before emphasis.
 */
#include "lineparsers.h"

#include "linematch.h"

#include <QString>

#include <array>

namespace markdown {

namespace {

// Filled at compile time, so a short line costs one lookup per byte.
constexpr std::array<MarkerSet, 256> markerTable = [] {
    std::array<MarkerSet, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = markerOf(char(c));
    return table;
}();

} // namespace

MarkerSet markersIn(std::string_view text)
{
    MarkerSet found = 0;
    // A long line is searched once for each marker, which the library does
    // many characters at a time; a short one is looked at once.
    if (text.size() > 128) {
        for (char marker : markerChars) {
            if (text.find(marker) != std::string_view::npos)
                found |= markerOf(marker);
        }
        return found;
    }
    // char may be signed: without the cast, a UTF-8 byte above 127 could become a negative index.
    for (char c : text)
        found |= markerTable[static_cast<unsigned char>(c)];
    return found;
}

LineParser::~LineParser() = default;

const std::string &ImageParser::source(std::string_view path)
{
    // A path already in mSources skips the file checks and the possible download request of
    // ImageCache::resolve.
    auto known = mSources.find(std::string(path));
    if (known == mSources.end()) {
        const QString resolved = mCache.resolve(QString::fromUtf8(path.data(), qsizetype(path.size())));
        known = mSources.emplace(std::string(path), resolved.toStdString()).first;
    }
    return known->second;
}

void ImageParser::Parse(std::string &line)
{
    linematch::rewriteBracketLinks(
        line, "![",
        [this](std::string &out, std::string_view alt, std::string_view path) {
            out.append("<img src=\"").append(source(path)).append("\" alt=\"").append(alt).append("\"/>");
        },
        mScratch);
}

void LinkParser::Parse(std::string &line)
{
    linematch::rewriteBracketLinks(
        line, "[",
        [](std::string &out, std::string_view text, std::string_view target) {
            out.append("<a href=\"").append(target).append("\">").append(text).append("</a>");
        },
        mScratch);
}

PairParser::PairParser(std::string_view delimiter, std::string_view tag)
    : mDelimiter(delimiter)
    , mTag(tag)
{
}

void PairParser::Parse(std::string &line)
{
    linematch::rewritePairs(line, mDelimiter, mTag, mScratch);
}

void StrongParser::Parse(std::string &line)
{
    // Two separate passes, so a mark opened in one spelling is not closed by the other.
    linematch::rewritePairs(line, "**", "strong", mScratch);
    linematch::rewritePairs(line, "__", "strong", mScratch);
}

EmphasizedParser::EmphasizedParser()
    : PairParser("_", "em")
{
}

StrikeThroughParser::StrikeThroughParser()
    : PairParser("~~", "s")
{
}

// Same as replacing each match of "`([^`]*)`" left to right.
InlineCodeParser::InlineCodeParser()
    : PairParser("`", "code")
{
}

ItalicParser::ItalicParser()
    : PairParser("*", "i")
{
}

void BreakLineParser::Parse(std::string &line)
{
    // The pair goes first: replacing the lone carriage return before it would leave a line feed
    // behind each break.
    linematch::replaceAll(line, "\r\n", "<br>", mScratch);
    linematch::replaceAll(line, "\r", "<br>", mScratch);
}

} // namespace markdown
