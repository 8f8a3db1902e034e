/*
 * Rewrites inline marks in one left-to-right scan per call. Text since done is copied unchanged,
 * the replacement is appended and done moves past the match; the rest of the line follows at the
 * end. The scratch string must be a different object from the line, and its contents mean nothing
 * to the caller afterwards.
 */
#include "linematch.h"

namespace markdown::linematch {

void rewritePairs(std::string &line, std::string_view delimiter, std::string_view tag, std::string &scratch)
{
    std::size_t open = line.find(delimiter);
    if (open == std::string::npos)
        return;
    std::size_t close = line.find(delimiter, open + delimiter.size());
    if (close == std::string::npos)
        return;
    std::string &out = scratch;
    out.clear();
    std::size_t done = 0;
    do {
        // For a~~b~~c, open is 1 and close is 4: a is copied, b is put between the tags, and done
        // becomes 6.
        const std::size_t textStart = open + delimiter.size();
        out.append(line, done, open - done);
        out.append(1, '<').append(tag).append(1, '>');
        out.append(line, textStart, close - textStart);
        out.append("</").append(tag).append(1, '>');
        done = close + delimiter.size();
        open = line.find(delimiter, done);
        close = open == std::string::npos ? open : line.find(delimiter, open + delimiter.size());
    } while (close != std::string::npos);
    out.append(line, done, std::string::npos);
    line.swap(out);
}

void replaceAll(std::string &line, std::string_view from, std::string_view to, std::string &scratch)
{
    std::size_t at = line.find(from);
    if (at == std::string::npos)
        return;
    std::string &out = scratch;
    out.clear();
    std::size_t done = 0;
    for (; at != std::string::npos; at = line.find(from, done)) {
        out.append(line, done, at - done).append(to);
        // The search continues behind the match in the old line, so inserted text is never matched
        // again. An empty from would not move done forward, so it must hold something.
        done = at + from.size();
    }
    out.append(line, done, std::string::npos);
    line.swap(out);
}

void rewriteBracketLinks(std::string &line, std::string_view opener, const BracketRender &render,
                         std::string &scratch)
{
    // This view points into the line's buffer, so the line must stay untouched until the final
    // swap.
    const std::string_view text(line);
    std::string &out = scratch;
    out.clear();
    std::size_t done = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = text.find(opener, from);
        if (start == std::string_view::npos)
            break;
        const std::size_t label = start + opener.size();
        const std::size_t labelEnd = text.find(']', label);
        if (labelEnd == std::string_view::npos)
            break; // no later opener can close either
        // Every opener before labelEnd shares this "]", so on failure the
        // search goes on after it.
        from = labelEnd + 1;
        if (labelEnd + 1 >= text.size() || text[labelEnd + 1] != '(')
            continue;
        // When the line ends right after the parenthesis, this equals the size, which substr
        // accepts and answers with an empty view.
        const std::size_t target = labelEnd + 2;
        const std::size_t nextBracket = text.find(']', target);
        const std::size_t limit = nextBracket == std::string_view::npos ? text.size() : nextBracket;
        // In [a](b)c)d the search covers b)c)d and finds the last parenthesis, so the target is
        // b)c.
        const std::size_t close = text.substr(target, limit - target).rfind(')');
        if (close == std::string_view::npos)
            continue;
        const std::size_t targetEnd = target + close;
        out.append(text.substr(done, start - done));
        render(out, text.substr(label, labelEnd - label), text.substr(target, targetEnd - target));
        done = targetEnd + 1;
        from = done;
    }
    // A match always moves done above 0, so 0 means that nothing was found.
    if (done == 0)
        return;
    out.append(text.substr(done));
    line.swap(out);
}

} // namespace markdown::linematch
