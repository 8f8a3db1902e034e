// Reads arbitrary bytes as a tune: a Standard MIDI File (then its parts), a
// PTTTL text and an RTTTL text. Under ASan and UBSan. A tune that reads
// has notes in order that all end after they start.
#include "../quietapplication.h"

#include "sound/midifile.h"
#include "sound/ptttlfile.h"
#include "sound/rtttl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkOrdered(const QList<MidiNote> &notes)
{
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (!(notes.at(i).endMs > notes.at(i).startMs))
            std::abort();
        if (i > 0 && MidiFile::startsBefore(notes.at(i), notes.at(i - 1)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QString error;
    switch (data[0] % 3) {
    case 0: {
        QList<QString> names;
        const QList<MidiNote> notes = MidiFile::parse(input, &error, &names);
        if (notes.isEmpty() == error.isEmpty())
            std::abort();
        checkOrdered(notes);
        int counted = 0;
        for (const MidiPart &part : MidiFile::parts(notes, names))
            counted += part.noteCount;
        if (counted != notes.size())
            std::abort();
        break;
    }
    case 1: {
        const QString text = QString::fromUtf8(input);
        PtttlFile::looksLikePtttl(text);
        const QList<MidiNote> notes = PtttlFile::parse(text, &error, nullptr, nullptr, nullptr);
        if (notes.isEmpty() == error.isEmpty())
            std::abort();
        checkOrdered(notes);
        break;
    }
    default: {
        const QList<ToneNote> notes = Rtttl::parse(QString::fromUtf8(input), &error, nullptr);
        if (notes.isEmpty() == error.isEmpty())
            std::abort();
        break;
    }
    }
    return 0;
}
