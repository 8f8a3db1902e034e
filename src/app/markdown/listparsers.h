#ifndef BRINDLOW_APP_MARKDOWN_LISTPARSERS_H
#define BRINDLOW_APP_MARKDOWN_LISTPARSERS_H

#include "blockparser.h"

#include <string_view>

namespace markdown {

// What the three list kinds share: an item per marker line, lines indented
// by two or more handed (two blanks shorter) to a nested list, and an end at
// an empty line or at a line that closes an outer list's item.
class ItemListParser : public BlockParser
{
public:
    struct Markup
    {
        std::string_view open;        // the list and its first item
        std::string_view nextItem;    // between two items
        std::string_view close;       // the last item and the list
        std::string_view endMarks[3]; // found anywhere: an outer list moved on
    };

    ItemListParser(LineHook hook, BlockFactory factory, const Markup &markup);
    bool IsFinished() const override { return mFinished; }

protected:
    bool isInlineBlockAllowed() const override { return true; }
    bool isLineParserAllowed() const override { return true; }
    void parseBlock(std::string &line) final;

    virtual bool startsItem(const std::string &line) const = 0;
    virtual void removeMarker(std::string &line) const = 0;
    // Where the text an item's markup is followed by starts.
    virtual std::size_t itemTextStart(const std::string &) const { return 0; }

private:
    bool endsList(const std::string &line) const;
    // The item text after `markup`, in place.
    void putMarkup(std::string &line, std::string_view markup) const;

    const Markup &mMarkup;
    bool mStarted = false;
    bool mFinished = false;
};

// Top-level "* " lines: items in labels, with check boxes from "[ ]" and
// "[x]" at the start of a continuation line.
class ChecklistParser : public ItemListParser
{
public:
    ChecklistParser(LineHook hook, BlockFactory factory);
    static bool IsStartingLine(const std::string &line);
    // The line without its leading blanks and one leading "*".
    static std::string replaceStart(const std::string &line);

protected:
    bool startsItem(const std::string &line) const override { return IsStartingLine(line); }
    void removeMarker(std::string &line) const override;
    std::size_t itemTextStart(const std::string &line) const override;
};

// "1. " opens it; "N. " and "* " start its items.
class OrderedListParser : public ItemListParser
{
public:
    OrderedListParser(LineHook hook, BlockFactory factory);
    static bool IsStartingLine(const std::string &line);
    bool isStartOfNewListItem(const std::string &line) const;

protected:
    bool startsItem(const std::string &line) const override { return isStartOfNewListItem(line); }
    void removeMarker(std::string &line) const override;
};

// "+ ", "* " or "- " open it and start its items.
class UnorderedListParser : public ItemListParser
{
public:
    UnorderedListParser(LineHook hook, BlockFactory factory);
    static bool IsStartingLine(const std::string &line);

protected:
    bool startsItem(const std::string &line) const override { return IsStartingLine(line); }
    void removeMarker(std::string &line) const override;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_LISTPARSERS_H
