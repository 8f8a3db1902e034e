#ifndef BRINDLOW_APP_RESIDENTPAGES_H
#define BRINDLOW_APP_RESIDENTPAGES_H

#include <QtGlobal>

// The program's constant data lies in its file: what the process reads of
// it stays mapped in its resident memory for as long as it runs, even what
// it read once at start (the font files it hands to the font database, for
// example, are read whole for their character tables and then rarely again).
// Letting go of such pages is free of risk where they come from a read-only
// part of a loaded file: the next read maps them again from the file.
namespace ResidentPages {

// Whether all of [data, data + size) lies in a read-only segment of the
// executable or of a loaded library, as loaded from its file.
bool inReadOnlyFile(const void *data, qsizetype size);

// Lets go of the whole pages within [data, data + size) if the range lies in
// a read-only segment of a loaded file; anything else (the heap, writable
// data) is left as it is. Returns the bytes let go (0 if none).
qsizetype release(const void *data, qsizetype size);

// How many bytes of the whole pages touching [data, data + size) are
// mapped in this process now (-1 where that cannot be read).
qsizetype residentBytes(const void *data, qsizetype size);

// Pictures and fonts that lie in the binary are read when drawn and then
// not until drawn again (a picture on a page out of view, a font whose
// glyphs are cached): track() notes such a range, and releaseTracked(),
// called now and then, lets go of the whole pages of every range noted so
// far. A range that is not in a read-only part of a loaded file is not
// noted. Both may be called from any thread.
void track(const void *data, qsizetype size);
// Returns the bytes of the ranges let go (resident or not).
qsizetype releaseTracked();

} // namespace ResidentPages

#endif // BRINDLOW_APP_RESIDENTPAGES_H
