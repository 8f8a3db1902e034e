#ifndef BRINDLOW_SETUP_CONFIRMEDCONFIGWRITE_H
#define BRINDLOW_SETUP_CONFIRMEDCONFIGWRITE_H

#include "commands/commands.h"

#include <QObject>
#include <QPointer>

// Writes the working motor or app configuration to the current target and
// waits, in a nested event loop, for that write's own acknowledgement
// (ConfirmedWrite): what a page calls before it reports a configuration as
// written. A plain wait for any acknowledgement can take the late second
// one of an earlier write, to another controller, while this one stays
// silent.
class ConfirmedConfigWrite : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Commands *commands READ commands WRITE setCommands NOTIFY commandsChanged)

public:
    using QObject::QObject;

    Commands *commands() const { return mCommands; }
    void setCommands(Commands *commands);

    // Each is stored by the controller. True when acknowledged.
    Q_INVOKABLE bool writeMotor();
    Q_INVOKABLE bool writeApp();

Q_SIGNALS:
    void commandsChanged();

private:
    QPointer<Commands> mCommands;
};

#endif // BRINDLOW_SETUP_CONFIRMEDCONFIGWRITE_H
