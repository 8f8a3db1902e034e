#ifndef BRINDLOW_SETUP_CONFIRMEDAPPWRITE_H
#define BRINDLOW_SETUP_CONFIRMEDAPPWRITE_H

#include "commands/commands.h"

#include <QObject>
#include <QPointer>

// Writes the working app configuration to the current target and waits, in
// a nested event loop, for that write's own acknowledgement: what a set-up
// page calls before it reports a configuration as written. (A plain wait
// for any acknowledgement can take the late second one of an earlier write.)
class ConfirmedAppWrite : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Commands *commands READ commands WRITE setCommands NOTIFY commandsChanged)

public:
    using QObject::QObject;

    Commands *commands() const { return mCommands; }
    void setCommands(Commands *commands);

    // Stored by the controller. True when acknowledged.
    Q_INVOKABLE bool write();

Q_SIGNALS:
    void commandsChanged();

private:
    QPointer<Commands> mCommands;
};

#endif // BRINDLOW_SETUP_CONFIRMEDAPPWRITE_H
