/*
 * Plays scripted sensor readings to a client that polls for them. Each poll of the ADC, PPM or
 * hall responder takes the next entry of its list through nextOf(), and an empty list means no
 * reply. Selective values come from one fixed set instead. installNode() is separate: it sets up a
 * node that answers two text commands and keeps no script.
 */
#include "fakeboardinputs.h"

#include "protocol/commandids.h"
#include "protocol/valuefields.h"
#include "protocol/vbytearray.h"

#include <algorithm>

namespace {

// Repeats the last entry once the list is used up, while `answered` keeps counting: three entries
// are read at 0, 1, 2, 2, 2. An empty list gives a default value.
template<typename T> T nextOf(const QList<T> &list, int &answered)
{
    const T value = list.value(std::min(answered, int(list.size()) - 1));
    ++answered;
    return value;
}

} // namespace

QList<QPair<double, double>> FakeInputs::throttleSweep()
{
    QList<QPair<double, double>> s;
    // Sixteen samples of jitter around the 0.85 V rest position, before the throttle moves.
    for (int i = 0; i < 16; ++i)
        s << qMakePair(i % 2 ? 0.86 : 0.84, 0.0);
    // Climbs from 0.95 to 3.05 V in steps of 0.1, is held there for three samples, then drops to
    // rest. As the last entry, the rest value repeats for further polls.
    for (int step = 1; step <= 22; ++step)
        s << qMakePair(0.85 + step * 0.1, 0.0);
    for (int i = 0; i < 3; ++i)
        s << qMakePair(3.05, 0.0);
    s << qMakePair(0.85, 0.0);
    return s;
}

std::shared_ptr<FakeInputs> FakeInputs::install(FakeBoard::Node &node)
{
    auto script = std::make_shared<FakeInputs>();
    node.respond(COMM_GET_DECODED_ADC, [script](const QByteArray &) {
        if (script->adc.isEmpty())
            return FakeBoard::Reply{};
        // Script time moves only with answered ADC polls, so it does not depend on how fast the
        // test runs.
        script->clockMs += script->msPerAdc;
        const QPair<double, double> v = nextOf(script->adc, script->adcAnswered);
        VByteArray p;
        p.vbAppendUint8(COMM_GET_DECODED_ADC);
        // Each input goes out twice, as a share of 3.3 V and in volts: 1.65 V is sent as 0.5 and
        // 1.65.
        p.vbAppendDouble32(v.first / 3.3, 1e6);
        p.vbAppendDouble32(v.first, 1e6);
        p.vbAppendDouble32(v.second / 3.3, 1e6);
        p.vbAppendDouble32(v.second, 1e6);
        // This tail is optional, so a test can play both the short and the long reply.
        if (script->reportAdcFeatures) {
            p.vbAppendUint8(0); // cruise flags, speed, last exit
            p.vbAppendDouble32(0, 1e3);
            p.vbAppendUint8(0);
            p.vbAppendUint8(quint8(script->adcFeatures));
        }
        return FakeBoard::Reply{{p}};
    });
    node.respond(COMM_GET_DECODED_PPM, [script](const QByteArray &) {
        if (script->ppmMs.isEmpty())
            return FakeBoard::Reply{};
        const double ms = nextOf(script->ppmMs, script->ppmAnswered);
        VByteArray p;
        p.vbAppendUint8(COMM_GET_DECODED_PPM);
        // Maps 1.0 to 2.0 ms onto -1 to 1, with 1.5 ms as 0.
        p.vbAppendDouble32((ms - 1.5) * 2, 1e6);
        p.vbAppendDouble32(ms, 1e6);
        p.vbAppendUint32(0);
        return FakeBoard::Reply{{p}};
    });
    node.respond(COMM_GET_VALUES_SELECTIVE, [script](const QByteArray &request) {
        VByteArray body(request.mid(1));
        const quint32 mask = body.vbPopFrontUint32();
        VByteArray p;
        p.vbAppendUint8(COMM_GET_VALUES_SELECTIVE);
        p.vbAppendUint32(mask);
        for (int bit = 0; bit < 32; ++bit)
            ValueFields::appendBit(p, ValueFields::mcValues, mask, bit, script->values);
        return FakeBoard::Reply{{p}};
    });
    node.respond(COMM_LISP_REPL_CMD, [script](const QByteArray &request) {
        VByteArray text(request.mid(1));
        if (script->hallStates.isEmpty() || text.vbPopFrontString() != QLatin1String("(raw-hall 1)"))
            return FakeBoard::Reply{};
        const int s = nextOf(script->hallStates, script->hallAnswered);
        VByteArray p;
        p.vbAppendUint8(COMM_LISP_PRINT);
        // Lowest bit first: state 5 prints "> (1 0 1)".
        p.append(QStringLiteral("> (%1 %2 %3)").arg(s & 1).arg((s >> 1) & 1).arg((s >> 2) & 1).toUtf8());
        return FakeBoard::Reply{{p}};
    });
    return script;
}

void FakeInputs::installNode(FakeBoard::Node &node, const QString &statusLine, const QString &settingsLine)
{
    node.firmware.hw = QStringLiteral("Nalbec IO");
    node.firmware.hwType = HW_TYPE_CUSTOM_MODULE;
    node.respond(COMM_CUSTOM_APP_DATA, [statusLine, settingsLine](const QByteArray &request) {
        const QByteArray text = request.mid(1);
        QString line;
        // The explicit zero is part of the literal, so a command without its terminator does not
        // match and gets no reply.
        if (text == QByteArrayLiteral("(send-status)\0"))
            line = statusLine;
        else if (text == QByteArrayLiteral("(send-settings)\0"))
            line = settingsLine;
        if (line.isEmpty())
            return FakeBoard::Reply{};
        QByteArray p(1, char(COMM_CUSTOM_APP_DATA));
        p.append(line.toLatin1());
        p.append('\0');
        return FakeBoard::Reply{{p}};
    });
}
