#ifndef BRINDLOW_APP_MARKDOWN_LINEMATCH_H
#define BRINDLOW_APP_MARKDOWN_LINEMATCH_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Plain matchers for the renderer's start tests and rewrites. Each one does
// what the equivalent ECMAScript pattern does, in one pass over the line and
// without recursion, so that long hostile lines cost linear time. The one
// pattern rule kept on purpose: "." does not match a carriage return, so a
// test that ends in ".*" fails on a line holding one.
//
// The tests run several times on every line, so the small ones are inline:
// with a constant prefix they compile to a few comparisons.
namespace markdown::linematch {

inline bool holdsCarriageReturn(std::string_view text)
{
    return text.find('\r') != std::string_view::npos;
}

// "^prefix.*" matched against the whole line.
inline bool startsWithThenAny(std::string_view line, std::string_view prefix)
{
    return line.starts_with(prefix) && !holdsCarriageReturn(line.substr(prefix.size()));
}

// White space (space, tab, line feed, vertical tab, form feed, carriage
// return) before the first other character; the whole length for a line of
// blanks.
inline std::size_t indentation(std::string_view line)
{
    std::size_t blanks = 0;
    while (blanks < line.size() && (line[blanks] == ' ' || (line[blanks] >= '\t' && line[blanks] <= '\r')))
        ++blanks;
    return blanks;
}

// The number of leading spaces and tabs.
inline std::size_t leadingBlanks(std::string_view line)
{
    std::size_t blanks = 0;
    while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t'))
        ++blanks;
    return blanks;
}

// The line without its leading spaces and tabs.
inline std::string_view withoutLeadingBlanks(std::string_view line)
{
    return line.substr(leadingBlanks(line));
}

// Replaces a leading `prefix` by `replacement`; false when the line does not
// start with it.
inline bool replacePrefix(std::string &line, std::string_view prefix, std::string_view replacement)
{
    if (!std::string_view(line).starts_with(prefix))
        return false;
    line.replace(0, prefix.size(), replacement);
    return true;
}

// The rewrites below build the new line in `scratch` and swap it in, so the
// old line's buffer serves the next rewrite: a rendering allocates for its
// longest line, not for every rewritten one. A line they do not change is
// left as it is.

// Rewrites every "D text D" pair, left to right, as "<T>text</T>". Text
// between two delimiters never holds one, and the tags hold none, so one pass
// gives what searching again from the start after each pair would.
void rewritePairs(std::string &line, std::string_view delimiter, std::string_view tag, std::string &scratch);

// Replaces every `from` by `to`, left to right.
void replaceAll(std::string &line, std::string_view from, std::string_view to, std::string &scratch);

// Rewrites every `opener` text "](" target ")" as the pattern
// \[([^\]]*)\]\(([^\]]*)\) (with "!" before it for images) finds it, left to
// right: the text runs to the first "]", and the target to the last ")"
// before the next "]". `opener` ends with "[". The render appends the
// replacement to `out`.
using BracketRender = std::function<void(std::string &out, std::string_view text, std::string_view target)>;
void rewriteBracketLinks(std::string &line, std::string_view opener, const BracketRender &render,
                         std::string &scratch);

} // namespace markdown::linematch

#endif // BRINDLOW_APP_MARKDOWN_LINEMATCH_H
