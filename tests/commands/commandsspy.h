/*
 * Lets the command tests compare emitted payloads as readable hex text, and write incoming packets
 * in the same notation.
 */
#ifndef BRINDLOW_TESTS_SESSION_COMMANDSSPY_H
#define BRINDLOW_TESTS_SESSION_COMMANDSSPY_H

#include "commands/commands.h"

#include <QSignalSpy>
#include <QStringList>

// Records what a command layer emits for the framer, as spaced hex payloads.
class SentPayloads
{
public:
    explicit SentPayloads(Commands *commands)
        : mSpy(commands, &Commands::dataToSend)
    {
    }

    QStringList hex()
    {
        QStringList out;
        for (const QList<QVariant> &args : std::as_const(mSpy))
            out << QString::fromLatin1(args.at(0).toByteArray().toHex(' '));
        // Emptied so that each call returns just the payloads emitted since the previous one.
        mSpy.clear();
        return out;
    }

private:
    QSignalSpy mSpy;
};

inline QByteArray bytes(const char *hexText)
{
    return QByteArray::fromHex(hexText);
}

#endif // BRINDLOW_TESTS_SESSION_COMMANDSSPY_H
