#ifndef BRINDLOW_TESTS_FAKEBOARDEEPROM_H
#define BRINDLOW_TESTS_FAKEBOARDEEPROM_H

#include "fakeboard.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

// The LispBM EEPROM of a controller of the fake board, reached through its
// REPL (138, printing through 135): "(map eeprom-read-i (range a b))" prints
// the list of slots a to b - 1 ("nil" for an empty slot), "(progn
// (eeprom-store-i s vi32) ... t)" stores and prints "t". `alter` sees each
// REPL command with the text the board would print and returns what it
// prints instead (empty: nothing). Other commands print nothing.
class FakeBoardEeprom
{
public:
    static std::shared_ptr<FakeBoardEeprom> install(FakeBoard::Node &node);

    QMap<int, qint32> values;
    int stores = 0;
    std::function<QString(const QString &command, const QString &printed)> alter;

private:
    QString answer(const QString &command);
};

#endif // BRINDLOW_TESTS_FAKEBOARDEEPROM_H
