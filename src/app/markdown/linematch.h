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
namespace markdown::linematch {

bool holdsCarriageReturn(std::string_view text);

// "^prefix.*" matched against the whole line.
bool startsWithThenAny(std::string_view line, std::string_view prefix);

// White space (space, tab, line feed, vertical tab, form feed, carriage
// return) before the first other character; the whole length for a line of
// blanks.
std::size_t indentation(std::string_view line);

// The line without its leading spaces and tabs.
std::string_view withoutLeadingBlanks(std::string_view line);

// Replaces a leading `prefix` by `replacement`; false when the line does not
// start with it.
bool replacePrefix(std::string &line, std::string_view prefix, std::string_view replacement);

// Rewrites every "D text D" pair, left to right, as "<T>text</T>". Text
// between two delimiters never holds one, and the tags hold none, so one pass
// gives what searching again from the start after each pair would.
void rewritePairs(std::string &line, std::string_view delimiter, std::string_view tag);

// Replaces every `from` by `to`, left to right.
void replaceAll(std::string &line, std::string_view from, std::string_view to);

// Rewrites every `opener` text "](" target ")" as the pattern
// \[([^\]]*)\]\(([^\]]*)\) (with "!" before it for images) finds it, left to
// right: the text runs to the first "]", and the target to the last ")"
// before the next "]". `opener` ends with "[". The render appends the
// replacement to `out`.
using BracketRender = std::function<void(std::string &out, std::string_view text, std::string_view target)>;
void rewriteBracketLinks(std::string &line, std::string_view opener, const BracketRender &render);

} // namespace markdown::linematch

#endif // BRINDLOW_APP_MARKDOWN_LINEMATCH_H
