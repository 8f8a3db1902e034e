/*
 * Plays the REPL side of the EEPROM: answer() turns a command into printed text by regular
 * expression, without evaluating any Lisp, and the responder wraps that text in a print reply. The
 * slots live in `values`, which the test and the responder share.
 */
#include "fakeboardeeprom.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

#include <QRegularExpression>

std::shared_ptr<FakeBoardEeprom> FakeBoardEeprom::install(FakeBoard::Node &node)
{
    auto eeprom = std::make_shared<FakeBoardEeprom>();
    node.respond(COMM_LISP_REPL_CMD, [eeprom](const QByteArray &request) {
        VByteArray text(request.mid(1));
        const QString command = text.vbPopFrontString();
        QString printed = eeprom->answer(command);
        // Runs even when answer() gave nothing, so a test can make the board print for commands it
        // does not know.
        if (eeprom->alter)
            printed = eeprom->alter(command, printed);
        if (printed.isEmpty())
            return FakeBoard::Reply{};
        VByteArray reply;
        reply.vbAppendUint8(COMM_LISP_PRINT);
        reply.append(printed.toUtf8());
        return FakeBoard::Reply{{reply}};
    });
    return eeprom;
}

QString FakeBoardEeprom::answer(const QString &command)
{
    static const QRegularExpression read(
        QStringLiteral("^\\(map eeprom-read-i \\(range (\\d+) (\\d+)\\)\\)$"));
    static const QRegularExpression store(QStringLiteral("\\(eeprom-store-i (\\d+) (-?\\d+)i32\\)"));
    const QRegularExpressionMatch match = read.match(command);
    if (match.hasMatch()) {
        QStringList printed;
        // The upper bound is exclusive: with only slot 1 set to 7, "(range 0 3)" prints "(nil 7i32
        // nil)".
        for (int slot = match.captured(1).toInt(); slot < match.captured(2).toInt(); ++slot)
            printed.append(values.contains(slot) ? QString::number(values.value(slot)) + QStringLiteral("i32")
                                                 : QStringLiteral("nil"));
        return QLatin1Char('(') + printed.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    if (command.startsWith(QLatin1String("(progn"))) {
        // Only the store forms inside the progn count. `stores` grows per slot written, not per
        // command.
        for (auto it = store.globalMatch(command); it.hasNext();) {
            const QRegularExpressionMatch item = it.next();
            values.insert(item.captured(1).toInt(), item.captured(2).toInt());
            ++stores;
        }
        return QStringLiteral("t");
    }
    return {};
}
