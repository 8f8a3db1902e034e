#ifndef BRINDLOW_SOUND_RTTTL_H
#define BRINDLOW_SOUND_RTTTL_H

#include "tonenote.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

// Reads a ringtone text "name:defaults:notes" into tone notes in playing order.
class Rtttl
{
    Q_DECLARE_TR_FUNCTIONS(Rtttl)

public:
    // On failure the list is empty and *error holds the message; *error is
    // not touched on success. *name is set once the text has three sections,
    // even when a later default or note fails. Either pointer may be null.
    static QList<ToneNote> parse(const QString &text, QString *error, QString *name);
};

#endif // BRINDLOW_SOUND_RTTTL_H
