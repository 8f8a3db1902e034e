#ifndef BRINDLOW_APP_MARKDOWN_PARSERCONFIG_H
#define BRINDLOW_APP_MARKDOWN_PARSERCONFIG_H

#include <cstdint>

namespace markdown {

// One bit per parser kind; a kind whose bit is clear is not used.
enum ParserKind : std::uint32_t {
    BreakLineKind = 0x1,
    ChecklistKind = 0x2,
    CodeBlockKind = 0x4,
    EmphasizedKind = 0x8,
    HeadlineKind = 0x10,
    HorizontalLineKind = 0x20,
    HtmlKind = 0x40,
    ImageKind = 0x80,
    InlineCodeKind = 0x100,
    ItalicKind = 0x200,
    LinkKind = 0x400,
    OrderedListKind = 0x800,
    ParagraphTagsKind = 0x1000, // paragraphs are wrapped in <p> ... </p>
    QuoteKind = 0x2000,
    StrikeThroughKind = 0x4000,
    StrongKind = 0x8000,
    TableKind = 0x10000,
    UnorderedListKind = 0x20000,
    LatexBlockKind = 0x40000,
    AllKinds = 0x7FFFF,
};

// Shared between the caller and its Parser, which adjusts the bits to the
// flags when it is made.
struct ParserConfig
{
    bool emphasisOn = true;       // false: "_" pairs stay as they are
    bool htmlInParagraphs = true; // false: the HTML block bit is set
    bool headlineInline = true;   // headlines run the inline parsers
    std::uint32_t parserBits = AllKinds;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_PARSERCONFIG_H
