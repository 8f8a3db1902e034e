/*
 * Answers terminal commands on a node from a script table that the caller fills in after
 * installing. The responder and the caller share one terminal object, so a script set later
 * applies from the next command on.
 */
#include "fakeboardterminal.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

#include <QPointer>
#include <QTimer>

std::shared_ptr<FakeTerminal> FakeTerminal::install(FakeBoard &board, FakeBoard::Node &node)
{
    auto terminal = std::make_shared<FakeTerminal>();
    QPointer<FakeBoard> boardPtr(&board);
    node.respond(COMM_TERMINAL_CMD, [terminal, boardPtr](const QByteArray &request) {
        VByteArray text(request.mid(1));
        const QString command = text.vbPopFrontString();
        terminal->received.append(command);
        const Script script = terminal->scripts.value(command);
        const int count = script.count < 0 ? int(script.lines.size()) : script.count;
        // The index wraps around the list: two lines with a count of 5 print first, second, first,
        // second, first.
        for (int i = 0; i < count && !script.lines.isEmpty() && boardPtr; ++i) {
            QByteArray payload(1, char(COMM_PRINT));
            payload.append(script.lines.at(i % script.lines.size()).toUtf8());
            // Timed on the board, so a board that goes away stops printing.
            QTimer::singleShot(script.firstMs + i * script.intervalMs, boardPtr.data(),
                               [boardPtr, payload] { boardPtr->sendPayload(payload); });
        }
        return FakeBoard::Reply{};
    });
    return terminal;
}
