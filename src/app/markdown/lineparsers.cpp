#include "lineparsers.h"

#include "linematch.h"

#include <QString>

namespace markdown {

LineParser::~LineParser() = default;

void ImageParser::Parse(std::string &line)
{
    linematch::rewriteBracketLinks(line, "![", [this](std::string_view alt, std::string_view path) {
        const QString source = mCache.resolve(QString::fromUtf8(path.data(), qsizetype(path.size())));
        return "<img src=\"" + source.toStdString() + "\" alt=\"" + std::string(alt) + "\"/>";
    });
}

void LinkParser::Parse(std::string &line)
{
    linematch::rewriteBracketLinks(line, "[", [](std::string_view text, std::string_view target) {
        return "<a href=\"" + std::string(target) + "\">" + std::string(text) + "</a>";
    });
}

PairParser::PairParser(std::string_view delimiter, std::string_view tag)
    : mDelimiter(delimiter)
    , mTag(tag)
{
}

void PairParser::Parse(std::string &line)
{
    linematch::rewritePairs(line, mDelimiter, mTag);
}

void StrongParser::Parse(std::string &line)
{
    linematch::rewritePairs(line, "**", "strong");
    linematch::rewritePairs(line, "__", "strong");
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
    linematch::replaceAll(line, "\r\n", "<br>");
    linematch::replaceAll(line, "\r", "<br>");
}

} // namespace markdown
