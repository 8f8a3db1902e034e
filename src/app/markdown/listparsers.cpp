/*
 * Turns the lines of checklists, ordered lists and unordered lists into HTML items, one line at a
 * time. The shared parseBlock holds the sequence of steps for a line, while each kind supplies
 * what starts an item, which marker to strip and the markup to insert. Two flags carry the state
 * between lines: opening markup written, closing markup written.
 */
#include "listparsers.h"

#include "linematch.h"

#include <algorithm>

namespace markdown {

namespace {

const ItemListParser::Markup checklistMarkup = {
    "<ul class=\"checklist\"><li><label>",
    "</label></li><li><label>",
    "</label></li></ul>",
    {"</label></li><li><label>", "</label></li></ul>"},
};
const ItemListParser::Markup orderedMarkup = {
    "<ol><li>",
    "</li><li>",
    "</li></ol>",
    {"</li><li>", "</li></ol>", "</li></ul>"},
};
const ItemListParser::Markup unorderedMarkup = {
    "<ul><li>",
    "</li><li>",
    "</li></ul>",
    {"</li><li>", "</li></ol>", "</li></ul>"},
};

// The length of a leading "N. " (N without a leading zero), 0 when absent.
std::size_t numberMarkerLength(std::string_view line)
{
    if (line.empty() || line[0] < '1' || line[0] > '9')
        return 0;
    // A line of digits alone gives npos, cut back to the size so that substr stays in range; "12.
    // x" has 2 digits and a marker of 4.
    const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    return line.substr(digits).starts_with(". ") ? digits + 2 : 0;
}

// Where a checklist item's text starts: after the leading blanks and one
// "*".
std::size_t checklistTextStart(std::string_view line)
{
    const std::size_t blanks = linematch::leadingBlanks(line);
    return blanks < line.size() && line[blanks] == '*' ? blanks + 1 : blanks;
}

bool isBulletStart(std::string_view line)
{
    return line.size() >= 2 && (line[0] == '+' || line[0] == '*' || line[0] == '-') && line[1] == ' ';
}

} // namespace

ItemListParser::ItemListParser(LineHook hook, BlockFactory factory, const Markup &markup)
    : BlockParser(std::move(hook), std::move(factory))
    , mMarkup(markup)
{
}

bool ItemListParser::endsList(const std::string &line) const
{
    if (line.empty())
        return true;
    // The checklist markup fills two of the three marks; the empty third must be skipped, as find
    // would report it in every line.
    for (std::string_view mark : mMarkup.endMarks) {
        if (!mark.empty() && line.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

void ItemListParser::putMarkup(std::string &line, std::string_view markup) const
{
    line.replace(0, itemTextStart(line), markup);
}

void ItemListParser::parseBlock(std::string &line)
{
    // Both are read before the marker goes: "-   x" without its marker starts with two blanks and
    // would pass for a nested line.
    const bool newItem = startsItem(line);
    const std::size_t indent = linematch::indentation(line);
    removeMarker(line);
    if (!mStarted) {
        putMarkup(line, mMarkup.open);
        mStarted = true;
        return;
    }
    if (indent >= 2) {
        line.erase(0, 2); // a nested list sees the line as its own level
        return;
    }
    // Tested on the stripped line, so a bare "- " ends the list like an empty line. The closing
    // markup goes in front of the kept text, which puts an inner list's end ahead of the outer
    // list's next item.
    if (endsList(line)) {
        putMarkup(line, mMarkup.close);
        mFinished = true;
        return;
    }
    if (newItem)
        putMarkup(line, mMarkup.nextItem);
}

ChecklistParser::ChecklistParser(LineHook hook, BlockFactory factory)
    : ItemListParser(std::move(hook), std::move(factory), checklistMarkup)
{
}

bool ChecklistParser::IsStartingLine(const std::string &line)
{
    return linematch::withoutLeadingBlanks(line).starts_with("* ");
}

// The star is dropped here, with the markup, and not in removeMarker, so a line for a nested
// checklist keeps the star that opens it.
std::size_t ChecklistParser::itemTextStart(const std::string &line) const
{
    return checklistTextStart(line);
}

std::string ChecklistParser::replaceStart(const std::string &line)
{
    return line.substr(checklistTextStart(line));
}

void ChecklistParser::removeMarker(std::string &line) const
{
    // The bullet goes first so that a box behind it is at the start: "- [x] milk" becomes a
    // checked box and " milk".
    linematch::replacePrefix(line, "- ", {});
    linematch::replacePrefix(line, "[ ]", "<input type=\"checkbox\"/>");
    linematch::replacePrefix(line, "[x]", "<input type=\"checkbox\" checked=\"checked\"/>");
}

OrderedListParser::OrderedListParser(LineHook hook, BlockFactory factory)
    : ItemListParser(std::move(hook), std::move(factory), orderedMarkup)
{
}

bool OrderedListParser::IsStartingLine(const std::string &line)
{
    return linematch::startsWithThenAny(line, "1. ");
}

bool OrderedListParser::isStartOfNewListItem(const std::string &line) const
{
    return (numberMarkerLength(line) > 0 || line.starts_with("* ")) && !linematch::holdsCarriageReturn(line);
}

void OrderedListParser::removeMarker(std::string &line) const
{
    // "2. * b" loses both markers and leaves "b"; without a number the length is 0 and nothing is
    // erased.
    line.erase(0, numberMarkerLength(line));
    linematch::replacePrefix(line, "* ", {});
}

UnorderedListParser::UnorderedListParser(LineHook hook, BlockFactory factory)
    : ItemListParser(std::move(hook), std::move(factory), unorderedMarkup)
{
}

bool UnorderedListParser::IsStartingLine(const std::string &line)
{
    return isBulletStart(line) && !linematch::holdsCarriageReturn(line);
}

void UnorderedListParser::removeMarker(std::string &line) const
{
    if (isBulletStart(line))
        line.erase(0, 2);
}

} // namespace markdown
