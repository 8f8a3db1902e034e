/*
 * Turns a node's text lines into a record and the record into a map of values and words for
 * display. parseLine() stores the settings and status lines independently, so either may come
 * first or be missing, and toMap() combines whatever has been stored. The function codes from the
 * settings line decide how each input's state word from the status line is read, through
 * reading(), inName() and outName(). Status fields are addressed by fixed positions, except the
 * two lamps, which are counted from the end of the line.
 */
#include "nalbecnode.h"

#include <QRegularExpression>
#include <QVariantList>

namespace {

// A field that is no decimal integer counts as 0.
int field(const QStringList &fields, int index)
{
    // An index past the end yields an empty string and so also 0, which lets toMap() ask for
    // fields before a status has arrived.
    return fields.value(index).toInt();
}

// Only the exact text 1 is true; a missing field or any other number is false.
bool flag(const QStringList &fields, int index)
{
    return fields.value(index) == QLatin1String("1");
}

// The mask keeps the index within the four words whatever higher bits are set: a state of 6 picks
// word 2.
QString byLeverBits(int state, const char *const words[4])
{
    return QString::fromLatin1(words[state & 3]);
}

} // namespace

// Positions count the line's kind as field 0. Lines longer than the minimum are accepted, so
// fields added at the end do no harm.
bool NalbecNode::parseLine(const QString &line, qint64 nowMs)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList fields = line.trimmed().split(space, Qt::SkipEmptyParts);
    const QString kind = fields.value(0);
    if (kind == QLatin1String("cf2") && fields.size() >= settingsFields) {
        node = field(fields, 1);
        // Fields 2 to 5 hold the input functions and 6 to 9 the output functions, which is why ten
        // fields are needed.
        for (int k = 0; k < 4; ++k) {
            inputFunctions[k] = field(fields, 2 + k);
            outputFunctions[k] = field(fields, 6 + k);
        }
        haveSettings = true;
        lastHeardMs = nowMs;
        return true;
    }
    if (kind == QLatin1String("st2") && fields.size() >= statusFields) {
        // Kept whole, as toMap() tells from its length whether output states are included.
        status = fields;
        node = field(fields, 1);
        haveStatus = true;
        lastHeardMs = nowMs;
        return true;
    }
    return false;
}

// The position in the table is the function code, and reading() and toMap() test the same codes as
// numbers. New names must go at the end; one put in between would shift the meaning of those after
// it.
QString NalbecNode::inName(int function)
{
    static const char *const names[] = {"None",
                                        "Throttle",
                                        "Regen lever",
                                        "Brake ladder",
                                        "Brake switch NC",
                                        "Brake switch NO",
                                        "Analog brake",
                                        "Kill (run when closed)",
                                        "Kill (run when open)",
                                        "Pedal sensor A",
                                        "Pedal sensor B",
                                        "Pedal sensor, one signal",
                                        "Pedal torque",
                                        "Signal ladder",
                                        "Left signal switch",
                                        "Right signal switch",
                                        "Hazard switch",
                                        "Horn button",
                                        "High beam button"};
    // Codes run from 0 to 18 here; 19 or a negative one is shown by its number instead of reading
    // outside the table.
    if (function >= 0 && function < int(std::size(names)))
        return QString::fromLatin1(names[function]);
    return QStringLiteral("Function %1").arg(function);
}

// Output codes are numbered separately from the input codes: 4 is an indicator here but a brake
// switch in inName().
QString NalbecNode::outName(int function)
{
    static const char *const names[] = {"Off",         "Always on",           "Headlight",
                                        "High beam",   "Left indicator",      "Right indicator",
                                        "Brake light", "Tail or plate light", "Horn"};
    if (function >= 0 && function < int(std::size(names)))
        return QString::fromLatin1(names[function]);
    return QStringLiteral("Function %1").arg(function);
}

// The meaning of the state word depends on the function. Fault bits are tested first, so a brake
// ladder state of 5 reads as a fault and not as lever 1.
QString NalbecNode::reading(int function, int, int state)
{
    static const char *const levers[] = {"released", "lever 1", "lever 2", "both levers"};
    static const char *const indicators[] = {"off", "left", "right", "hazard"};
    switch (function) {
    case 3:
        return state & 4 ? QStringLiteral("FAULT (braking)") : byLeverBits(state, levers);
    case 4:
    case 5:
    case 6:
        if (state & 4)
            return QStringLiteral("FAULT (braking)");
        return state ? QStringLiteral("braking") : QStringLiteral("released");
    case 7:
    case 8:
        if (state & 2)
            return QStringLiteral("FAULT (kill)");
        return state & 1 ? QStringLiteral("run") : QStringLiteral("kill");
    case 9:
    case 10:
    case 11:
        // The state holds tenths: 725 reads as 72.5 rpm.
        return QString::number(state / 10.0, 'f', 1) + QStringLiteral(" rpm");
    case 13:
    case 14:
    case 15:
    case 16:
        // Bit 0 is left and bit 1 is right, so both together, 3, read as hazard.
        return state & 4 ? QStringLiteral("FAULT (no indicators)") : byLeverBits(state, indicators);
    case 17:
    case 18:
        return state ? QStringLiteral("pressed") : QStringLiteral("released");
    default:
        // Functions without a worded state, such as the throttle, give an empty text; their pin
        // still shows its voltage in toMap().
        return {};
    }
}

// The caller's clock must be the one used for parseLine(), since the age is the difference of the
// two times.
QVariantMap NalbecNode::toMap(qint64 nowMs) const
{
    // The members are public and can be set without parseLine(), so the length is checked again
    // here.
    const bool usable = haveStatus && status.size() >= statusFields;
    const bool outputs = usable && status.size() >= statusFieldsWithOutputs;
    QVariantMap m;
    m.insert(QStringLiteral("canId"), canId);
    m.insert(QStringLiteral("heard"), lastHeardMs > 0 && nowMs - lastHeardMs < heardWithinMs);
    // -1 stands for never heard, to keep it apart from an age of 0.
    m.insert(QStringLiteral("ageMs"), lastHeardMs <= 0 ? qint64(-1) : nowMs - lastHeardMs);
    m.insert(QStringLiteral("node"), node);
    // Node numbers are stored from 0 but shown from 1, so a stored 2 reads as 3.
    m.insert(QStringLiteral("nodeText"), node < 0   ? QStringLiteral("?")
                                         : node > 3 ? QStringLiteral("unset (fresh install)")
                                                    : QString::number(node + 1));
    m.insert(QStringLiteral("haveSettings"), haveSettings);
    m.insert(QStringLiteral("haveStatus"), haveStatus);

    QStringList problems;
    QVariantList pins;
    for (int k = 1; k <= 4; ++k) {
        const int fn = inputFunctions[k - 1];
        // For inputs 1 to 4 the millivolts are in fields 12 to 15 and the state words in fields 16
        // to 19.
        const int mv = usable ? field(status, 11 + k) : 0;
        const int state = field(status, 15 + k);
        const QString text = usable ? reading(fn, k, state) : QString();
        bool fault = false;
        if (usable) {
            // These codes and bits must match those reading() words as faults, or the flag and the
            // text would disagree.
            if ((fn >= 3 && fn <= 6) || (fn >= 13 && fn <= 16))
                fault = state & 4;
            else if (fn == 7 || fn == 8)
                fault = state & 2;
        }
        if (fault)
            problems << QStringLiteral("In%1 %2: %3").arg(k).arg(inName(fn), text);
        pins << QVariantMap{{QStringLiteral("pin"), QStringLiteral("In%1").arg(k)},
                            {QStringLiteral("fn"), fn},
                            {QStringLiteral("function"), haveSettings ? inName(fn) : QStringLiteral("?")},
                            {QStringLiteral("mv"), mv},
                            {QStringLiteral("volts"), mv / 1000.0},
                            {QStringLiteral("reading"), text},
                            {QStringLiteral("fault"), fault}};
    }
    m.insert(QStringLiteral("pins"), pins);

    QVariantList outs;
    for (int k = 1; k <= 4; ++k) {
        const int fn = outputFunctions[k - 1];
        // Output states are in fields 20 to 23. In the shorter status line those positions do not
        // all hold outputs, so on stays false there and haveOuts tells the reader that the state
        // is unknown.
        outs << QVariantMap{{QStringLiteral("pin"), QStringLiteral("Out%1").arg(k)},
                            {QStringLiteral("fn"), fn},
                            {QStringLiteral("function"), haveSettings ? outName(fn) : QStringLiteral("?")},
                            {QStringLiteral("on"), outputs && flag(status, 19 + k)}};
    }
    m.insert(QStringLiteral("outs"), outs);
    m.insert(QStringLiteral("haveOuts"), outputs);

    // The keys below exist only with a usable status, so a reader must allow for their absence.
    if (usable) {
        m.insert(QStringLiteral("uncal"), flag(status, 2));
        m.insert(QStringLiteral("display"), flag(status, 3));
        m.insert(QStringLiteral("controller"), flag(status, 4));
        m.insert(QStringLiteral("clash"), flag(status, 5));
        QStringList others;
        // One bit for each node: 5 has bits 0 and 2 set and lists nodes 1 and 3.
        const int heard = field(status, 6);
        for (int k = 0; k < 4; ++k) {
            if (heard & (1 << k))
                others << QString::number(k + 1);
        }
        m.insert(QStringLiteral("othersHeard"), others);

        static const char *const brakeWords[] = {"released", "lever 1", "lever 2", "both"};
        const int brake = field(status, 7);
        m.insert(QStringLiteral("brake"),
                 brake & 4 ? QStringLiteral("FAULT (braking)") : byLeverBits(brake, brakeWords));
        const int kill = field(status, 8);
        m.insert(QStringLiteral("kill"), kill & 2   ? QStringLiteral("FAULT (kill)")
                                         : kill & 1 ? QStringLiteral("run")
                                                    : QStringLiteral("kill"));
        static const char *const switchWords[] = {"left", "right", "FAULT", "horn", "high beam"};
        const int switches = field(status, 9);
        QStringList on;
        // Several switches can be on at once: 9 sets bits 0 and 3 and reads as left, horn.
        for (int bit = 0; bit < 5; ++bit) {
            if (switches & (1 << bit))
                on << QString::fromLatin1(switchWords[bit]);
        }
        m.insert(QStringLiteral("switches"),
                 on.isEmpty() ? QStringLiteral("none") : on.join(QStringLiteral(", ")));
        m.insert(QStringLiteral("pedalRpm"), field(status, 10) / 10.0);
        m.insert(QStringLiteral("pedalPulses"), field(status, 11));
        // The lamps are the last two fields: 20 and 21 in a line of 22 fields, 24 and 25 in one of
        // 26.
        m.insert(QStringLiteral("lampLeft"), flag(status, int(status.size()) - 2));
        m.insert(QStringLiteral("lampRight"), flag(status, int(status.size()) - 1));

        if (flag(status, 2))
            problems << QStringLiteral(
                "An ADC in use has no eFuse calibration: its readings are sent as faults.");
        if (flag(status, 5))
            problems << QStringLiteral("Another node has this node's number.");
        if (!flag(status, 4))
            problems << QStringLiteral("The controller (Dash ESC) is not heard by this node.");
        // Comes from the node's combined brake word, so it can stand beside the line of the faulty
        // pin.
        if (brake & 4)
            problems << QStringLiteral("Brake fault: counts as braking.");
        if (kill & 2)
            problems << QStringLiteral("Kill switch fault.");
    }
    m.insert(QStringLiteral("problems"), problems);
    return m;
}
