#ifndef BRINDLOW_APP_MARKDOWN_TABLEPARSER_H
#define BRINDLOW_APP_MARKDOWN_TABLEPARSER_H

#include "blockparser.h"

#include <vector>

namespace markdown {

// A table between the lines "|table>" and "|<table": one row a line, cells
// split at "|", sections split by "- | - | -". With two or more sections
// the first is the head; with three or more the last is the foot.
class TableParser : public BlockParser
{
public:
    explicit TableParser(LineHook hook);
    static bool IsStartingLine(const std::string &line);
    void AddLine(std::string &line) override;
    bool IsFinished() const override { return mFinished; }
    // A table without its closing line is written as collected.
    void finishInput() override;

protected:
    bool isInlineBlockAllowed() const override { return false; }
    bool isLineParserAllowed() const override { return true; }
    void parseBlock(std::string &line) override;

private:
    using Row = std::vector<std::string>;
    using Section = std::vector<Row>;

    void addRow(const std::string &line);
    void writeTable();

    bool mStarted = false;
    bool mFinished = false;
    std::size_t mSection = 0;
    std::vector<Section> mSections;
};

} // namespace markdown

#endif // BRINDLOW_APP_MARKDOWN_TABLEPARSER_H
