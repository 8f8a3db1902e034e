#ifndef BRINDLOW_TESTS_FAKEBOARDTERMINAL_H
#define BRINDLOW_TESTS_FAKEBOARDTERMINAL_H

#include "fakeboard.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The text terminal of one controller on a FakeBoard: each terminal command
// a test scripts is answered with lines printed one at a time, spaced as a
// controller prints them; other commands print nothing.
struct FakeTerminal
{
    struct Script
    {
        QStringList lines;
        int firstMs = 0;    // until the first line
        int intervalMs = 0; // between lines
        int count = -1;     // lines printed, the list repeating; -1 the list once
    };
    QHash<QString, Script> scripts;
    QStringList received; // the commands this controller got, in order

    // Installs the terminal on `node` of `board` and returns its script.
    static std::shared_ptr<FakeTerminal> install(FakeBoard &board, FakeBoard::Node &node);
};

#endif // BRINDLOW_TESTS_FAKEBOARDTERMINAL_H
