/*
 * Turns a PTTTL text into one start-ordered note list by driving a parser that pulls its bytes
 * through plain function pointers. Those callbacks carry no context, so the text and the read
 * position live in static members, which parse() fills under a mutex held for its whole run. It
 * reads the header first, then each channel to its end with a clock of its own from zero, and
 * sorts the merged notes last.
 */
#include "ptttlfile.h"

#include "midifile.h"
#include "ptttl/ptttl_parser.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

QMutex PtttlFile::gLock;
QByteArray PtttlFile::gText;
int PtttlFile::gPos = 0;

int PtttlFile::readChar(char *out)
{
    if (gPos >= gText.size())
        return 1;
    *out = gText.at(gPos++);
    return 0;
}

int PtttlFile::seekTo(unsigned int pos)
{
    // A position equal to the size is accepted: the next readChar() then returns 1, the end of the
    // input.
    if (qint64(pos) > gText.size())
        return 1;
    gPos = int(pos);
    return 0;
}

bool PtttlFile::looksLikePtttl(const QString &text)
{
    const qsizetype first = text.indexOf(QLatin1Char(':'));
    if (first < 0)
        return false;
    const qsizetype second = text.indexOf(QLatin1Char(':'), first + 1);
    if (second < 0)
        return false;
    const QStringView settings = QStringView(text).mid(first + 1, second - first - 1);
    const QStringView notes = QStringView(text).mid(second + 1);
    if (notes.contains(QLatin1Char('|')) || notes.contains(QLatin1Char(';')))
        return true;
    static const QRegularExpression vibratoSetting(QStringLiteral("\\b[fv]\\s*="));
    return vibratoSetting.match(settings).hasMatch();
}

QList<MidiNote> PtttlFile::parse(const QString &text, QString *error, QString *name, int *channels,
                                 bool *vibrato)
{
    QMutexLocker locker(&gLock);
    gText = text.toUtf8();
    // A text without a closing ';' gets one. The check trims first, so a newline after the last
    // ';' does not lead to a second one.
    if (!text.trimmed().endsWith(QLatin1Char(';')))
        gText.append(';');
    gPos = 0;

    auto state = std::make_unique<ptttl_state>();
    *state = ptttl_state{};
    auto fail = [&]() {
        if (error) {
            const ptttl_error e = ptttl_parser_error(state.get());
            const QString message = e.message ? QString::fromUtf8(e.message) : tr("not readable");
            *error = tr("PTTTL, line %1, column %2: %3").arg(e.line).arg(e.column).arg(message);
        }
        gText.clear();
        return QList<MidiNote>();
    };

    if (ptttl_parse_init(state.get(), &PtttlFile::readChar, &PtttlFile::seekTo) != 0)
        return fail();
    if (name)
        *name =
            QString::fromUtf8(state->name, qsizetype(qstrnlen(state->name, PTTTL_MAX_NAME_LEN))).trimmed();
    if (channels)
        *channels = int(state->channel_count);
    if (vibrato)
        *vibrato = false;

    // Length of a whole note, four beats: 2000 ms at 120 bpm, so exponent 2 (a quarter) gives 500
    // ms, or 750 ms dotted. The lower bound of 1 keeps a zero tempo from dividing by zero.
    const double wholeMs = 240000.0 / std::max<uint32_t>(state->settings.bpm, 1);
    QList<MidiNote> notes;
    for (unsigned int channel = 0; channel < state->channel_count; ++channel) {
        double clock = 0;
        for (;;) {
            ptttl_note_out out{};
            const int r = ptttl_parse_next(state.get(), channel, &out);
            if (r == 1)
                break;
            if (r != 0)
                return fail();
            double lengthMs = wholeMs / double(1u << PTTTL_NOTE_EXPONENT(out.note));
            if (PTTTL_NOTE_DOTTED(out.note))
                lengthMs *= 1.5;
            const int key = int(PTTTL_NOTE_KEY(out.note));
            if (key != 0) {
                MidiNote n;
                n.startMs = clock;
                n.endMs = clock + lengthMs;
                // Piano key 1 is MIDI note 21 (A0), so key 40 becomes 60, middle C.
                n.note = key + 20;
                n.channel = int(channel);
                n.velocity = 100;
                n.track = 0;
                n.program = -1;
                const double hz = PTTTL_VIBRATO_FREQ(out.vibrato);
                const double depth = PTTTL_VIBRATO_VAR(out.vibrato);
                if (hz > 0 && depth > 0) {
                    n.vibratoHz = hz;
                    n.vibratoDepthHz = depth;
                    if (vibrato)
                        *vibrato = true;
                }
                notes.append(n);
            }
            // Rests come here too: they add no note but must move the clock, or the voice would
            // run ahead of the others.
            clock += lengthMs;
        }
    }
    gText.clear();

    std::sort(notes.begin(), notes.end(), MidiFile::startsBefore);
    if (notes.isEmpty() && error)
        *error = tr("The tune has no notes.");
    return notes;
}
