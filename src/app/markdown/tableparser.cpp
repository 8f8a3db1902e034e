/*
 * Collects a table's rows as they arrive and writes the HTML in one go, at the closing line or at
 * the end of the input. The wait is needed because a section's role as head, body or foot depends
 * on how many sections there are. The line hook runs on cells while they are collected, not when
 * they are written.
 */
#include "tableparser.h"

#include <algorithm>

namespace markdown {

namespace {

constexpr std::string_view tableStart = "|table>";
constexpr std::string_view tableEnd = "|<table";
constexpr std::string_view sectionBreak = "- | - | -";

} // namespace

TableParser::TableParser(LineHook hook)
    : BlockParser(std::move(hook), {})
{
}

bool TableParser::IsStartingLine(const std::string &line)
{
    return line == tableStart;
}

void TableParser::AddLine(std::string &line)
{
    parseBlock(line);
}

void TableParser::parseBlock(std::string &line)
{
    if (!mStarted)
        mStarted = line == tableStart;
    else if (line == sectionBreak)
        ++mSection;
    else if (line == tableEnd)
        writeTable();
    else
        addRow(line);
}

void TableParser::finishInput()
{
    if (!mFinished)
        writeTable();
}

void TableParser::addRow(const std::string &line)
{
    // A section is made when a row needs it: a break after the last row adds none, while two
    // breaks in a row leave an empty one between.
    if (mSections.size() <= mSection)
        mSections.resize(mSection + 1);
    // A leading "|" gives an empty first cell, a trailing one no last cell.
    Row row;
    for (std::size_t start = 0; start < line.size();) {
        // Without a further bar the cell runs to the line's end. "|a|b|" gives "", "a" and "b".
        const std::size_t bar = std::min(line.find('|', start), line.size());
        std::string cell = line.substr(start, bar - start);
        runHook(cell);
        row.push_back(std::move(cell));
        start = bar + 1;
    }
    mSections[mSection].push_back(std::move(row));
}

void TableParser::writeTable()
{
    std::string &html = out();
    html += "<table>";
    const std::size_t count = mSections.size();
    for (std::size_t i = 0; i < count; ++i) {
        // One section is a plain body; four give head, body, body, foot.
        const bool head = i == 0 && count > 1;
        const bool foot = !head && i == count - 1 && count >= 3;
        const std::string_view group = head ? "thead" : foot ? "tfoot" : "tbody";
        const std::string_view cellTag = head ? "th" : "td";
        html.append("<").append(group).append(">");
        for (const Row &row : mSections[i]) {
            html += "<tr>";
            for (const std::string &cell : row) {
                html.append("<").append(cellTag).append(">").append(cell);
                html.append("</").append(cellTag).append(">");
            }
            html += "</tr>";
        }
        html.append("</").append(group).append(">");
    }
    html += "</table>";
    mFinished = true;
}

} // namespace markdown
