/*
 * Parses a single-voice ringtone strictly: the first item that does not fit ends the parse with a
 * message and no notes. parse() splits the text at its colons, folds the middle section into a
 * Defaults value and then reads each note against it, so the defaults must be complete before the
 * first note. The item readers return their message, and an empty string means success.
 */
#include "rtttl.h"

#include <cmath>

namespace {

struct Defaults
{
    int duration = 4;
    int octave = 6;
    int bpm = 63;
};

bool allowedDuration(int d)
{
    return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32;
}

// One "key=number" item of the defaults section; an empty string on success.
QString readDefault(const QString &item, Defaults &defaults)
{
    const QString quoted = item.trimmed().toLower();
    const int eq = quoted.indexOf(QLatin1Char('='));
    bool ok = false;
    // At least one character must stand before '='; otherwise ok stays false and the item is
    // refused, just like one whose number does not parse.
    const int value = eq >= 1 ? quoted.mid(eq + 1).trimmed().toInt(&ok, 10) : 0;
    if (!ok)
        return Rtttl::tr("Default '%1' is not key=number.").arg(quoted);
    const QString key = quoted.left(eq).trimmed();
    if (key == QLatin1String("d") && allowedDuration(value))
        defaults.duration = value;
    else if (key == QLatin1String("o") && value >= 3 && value <= 8)
        defaults.octave = value;
    else if (key == QLatin1String("b") && value >= 10 && value <= 900)
        defaults.bpm = value;
    else
        return Rtttl::tr("Default '%1' is not one RTTTL allows.").arg(quoted);
    return {};
}

int semitoneOf(QChar letter)
{
    switch (letter.unicode()) {
    case 'c':
        return 0;
    case 'd':
        return 2;
    case 'e':
        return 4;
    case 'f':
        return 5;
    case 'g':
        return 7;
    case 'a':
        return 9;
    case 'b':
    case 'h':
        return 11;
    default:
        return -1;
    }
}

// One note item; an empty string on success with the note in *out.
QString readNote(const QString &item, const Defaults &defaults, ToneNote *out)
{
    const QString n = item.trimmed().toLower();
    if (n.isEmpty())
        return Rtttl::tr("Note '%1' has no letter.").arg(n);

    // The number saturates once above 32, so a long digit run can never wrap
    // into an allowed duration.
    qsizetype i = 0;
    int number = 0;
    while (i < n.size() && n.at(i).isDigit()) {
        if (number <= 32)
            number = number * 10 + n.at(i).digitValue();
        ++i;
    }
    if (number > 32 || (number != 0 && !allowedDuration(number))) {
        // A saturated number has lost its later digits, so they are quoted from the text: "1285c"
        // stops counting at 128 but is shown as 1285.
        const QString shown = number > 32 ? n.left(i) : QString::number(number);
        return Rtttl::tr("Note '%1' has duration %2; RTTTL allows 1, 2, 4, 8, 16 and 32.").arg(n, shown);
    }
    // No digits and an explicit 0 both fall back to the default duration.
    const int duration = number == 0 ? defaults.duration : number;

    if (i >= n.size())
        return Rtttl::tr("Note '%1' has no letter.").arg(n);
    const QChar letter = n.at(i++);
    const bool rest = letter == QLatin1Char('p');
    int semitone = rest ? 0 : semitoneOf(letter);
    if (semitone < 0)
        return Rtttl::tr("Note '%1' is not a-g, h or p.").arg(n);

    if (i < n.size() && (n.at(i) == QLatin1Char('#') || n.at(i) == QLatin1Char('_'))) {
        if (rest)
            return Rtttl::tr("A rest cannot be sharp: '%1'.").arg(n);
        // b# gives 12, which the pitch formula below carries into the next octave as its c.
        ++semitone;
        ++i;
    }
    bool dotted = false;
    if (i < n.size() && n.at(i) == QLatin1Char('.')) {
        dotted = true;
        ++i;
    }
    int octave = defaults.octave;
    if (i < n.size() && n.at(i).isDigit()) {
        octave = n.at(i).digitValue();
        ++i;
    }
    // The dot may stand before or after the octave. Both places set the same flag, so "a.5." is
    // lengthened only once.
    if (i < n.size() && n.at(i) == QLatin1Char('.')) {
        dotted = true;
        ++i;
    }
    if (i < n.size())
        return Rtttl::tr("Note '%1' has something after it RTTTL does not define.").arg(n);

    // Equal temperament around a4 = 440 Hz, whose index is 9 + 12 * 4 = 57. For c6 the exponent is
    // (0 + 72 - 57) / 12 = 1.25, about 1046.5 Hz.
    out->freqHz = rest ? 0.0 : 440.0 * std::pow(2.0, double(semitone + 12 * octave - 57) / 12.0);
    // 240000 / bpm is a whole note in ms. At 63 bpm a quarter is 952.38 ms, stored as 952, or 1429
    // dotted; rounding comes last so the factor 1.5 works on the exact value.
    double ms = (240000.0 / defaults.bpm) / duration;
    if (dotted)
        ms *= 1.5;
    out->durationMs = int(std::round(ms));
    return {};
}

} // namespace

QList<ToneNote> Rtttl::parse(const QString &text, QString *error, QString *name)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return QList<ToneNote>();
    };

    const QStringList sections = text.trimmed().split(QLatin1Char(':'));
    if (sections.size() != 3)
        return fail(tr("RTTTL has three sections separated by ':' -- name, defaults and notes; this has %1.")
                        .arg(sections.size()));
    if (name)
        *name = sections.at(0).trimmed();

    Defaults defaults;
    // Empty items are skipped, so an empty section keeps the built-in values; an item of blanks
    // only is still refused.
    for (const QString &item : sections.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString message = readDefault(item, defaults);
        if (!message.isEmpty())
            return fail(message);
    }

    QList<ToneNote> notes;
    for (const QString &item : sections.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ToneNote note;
        const QString message = readNote(item, defaults, &note);
        if (!message.isEmpty())
            return fail(message);
        notes.append(note);
    }
    if (notes.isEmpty())
        return fail(tr("The tune has no notes."));
    return notes;
}
