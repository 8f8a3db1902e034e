#ifndef BRINDLOW_SESSION_CONFIGREADS_H
#define BRINDLOW_SESSION_CONFIGREADS_H

#include <QObject>
#include <QString>

class QTimer;
class RuxoInterface;

// Whether the session's motor and app configurations hold what the connected
// controller holds, and the reads of them that a page asks for.
//
// The parameter sets start with the defaults of the parameter files and keep
// the values of the last controller read. A page that shows them while they
// were not read from the controller on the link (it never answered, or
// another target's configuration was read into them since) says so with a
// note, instead of passing those values off as the controller's. A read the
// user asks for waits a limited time for its reply and says when none came.
class ConfigReads : public QObject
{
    Q_OBJECT
    // Empty while the set holds the values read from the controller the
    // handshake accepted on this link, or while no controller is connected;
    // otherwise one or two plain sentences: a read in progress, why the last
    // one failed, that the values shown are a controller's defaults, or that
    // they were not read from it.
    Q_PROPERTY(QString motorNote READ motorNote NOTIFY notesChanged)
    Q_PROPERTY(QString appNote READ appNote NOTIFY notesChanged)

public:
    // How long a read waits for the controller's reply.
    static constexpr int replyTimeoutMs = 4000;

    // Owned by and a child of the session.
    explicit ConfigReads(RuxoInterface *session);

    QString motorNote() const { return mNotes[Motor]; }
    QString appNote() const { return mNotes[App]; }

    // Reads the motor (motor true) or app configuration from the current
    // target, its present values or its defaults, and waits up to
    // replyTimeoutMs for the reply; readFinished tells how it ended. A read
    // asked for while one of the same set waits restarts the wait.
    Q_INVOKABLE void read(bool motor, bool defaults);
    // The controller reads go to, as the texts name it.
    QString controllerName() const;

Q_SIGNALS:
    void notesChanged();
    // A read asked for ended: `ok` when the reply filled the set, else `why`
    // says why not.
    void readFinished(bool motor, bool ok, const QString &why);

private:
    enum Kind { Motor, App, KindCount };

    struct Wait
    {
        QTimer *timer = nullptr;
        bool defaults = false;
        // Why the last read of this set failed; kept until a read succeeds
        // or the link changes.
        QString failure;
        // While the set holds the defaults a controller sent: that
        // controller, as the texts name it. Empty once any other reply
        // fills the set, and when the link changes.
        QString defaultsFrom;
    };

    bool readFromController(Kind kind) const;
    QString noteFor(Kind kind) const;
    void refresh();
    void finish(Kind kind, bool ok, const QString &why);
    void replied(Kind kind, bool defaults);
    void fromController(Kind kind);
    void linkChanged();

    RuxoInterface *mSession;
    Wait mWaits[KindCount];
    QString mNotes[KindCount];
};

#endif // BRINDLOW_SESSION_CONFIGREADS_H
