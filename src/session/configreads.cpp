#include "configreads.h"

#include "session/ruxointerface.h"
#include "session/sessionlog.h"

#include "commands/commands.h"
#include "config/configparams.h"

#include <QTimer>

ConfigReads::ConfigReads(RuxoInterface *session)
    : QObject(session)
    , mSession(session)
{
    for (Kind kind : {Motor, App}) {
        Wait &wait = mWaits[kind];
        wait.timer = new QTimer(this);
        wait.timer->setObjectName(kind == Motor ? QStringLiteral("motorReadTimer")
                                                : QStringLiteral("appReadTimer"));
        wait.timer->setSingleShot(true);
        wait.timer->setTimerType(Qt::PreciseTimer);
        wait.timer->setInterval(replyTimeoutMs);
        connect(wait.timer, &QTimer::timeout, this, [this, kind] {
            qCDebug(lcSession) << "configuration read: no reply in" << replyTimeoutMs << "ms";
            finish(kind, false, tr("No answer from %1").arg(controllerName()));
        });
    }

    Commands *commands = session->commands();
    connect(session, &RuxoInterface::portConnectedChanged, this, &ConfigReads::linkChanged);
    connect(session, &RuxoInterface::fwRxChanged, this, &ConfigReads::refresh);
    connect(commands, &Commands::fwVersionReceived, this, &ConfigReads::refresh);
    connect(commands, &Commands::sendTargetChanged, this, &ConfigReads::refresh);
    // After the session has noted where the values came from: a read of
    // present values, or a write the controller took, whatever was shown.
    connect(commands, &Commands::mcConfigFromDevice, this, [this] { fromController(Motor); });
    connect(commands, &Commands::appConfigFromDevice, this, [this] { fromController(App); });
    // Every reply that fills a set updates it, present values and defaults
    // alike (a write's check, the cache, another page's read); each kind of
    // reply then ends with a signal of its own, which alone ends a read.
    connect(session->mcConfig(), &ConfigParams::updated, this,
            [this] { mWaits[Motor].defaultsFrom.clear(); });
    connect(session->appConfig(), &ConfigParams::updated, this, [this] { mWaits[App].defaultsFrom.clear(); });
    connect(commands, &Commands::mcConfigReadFromDevice, this, [this] { replied(Motor, false); });
    connect(commands, &Commands::appConfigReadFromDevice, this, [this] { replied(App, false); });
    connect(commands, &Commands::mcConfigDefaultsReadFromDevice, this, [this] { replied(Motor, true); });
    connect(commands, &Commands::appConfigDefaultsReadFromDevice, this, [this] { replied(App, true); });
    connect(commands, &Commands::deserializeConfigFailed, this, [this](bool isMc, bool isApp) {
        // The session says once per link why; each read the user asked for
        // ends with a word of its own.
        const QString why = tr("%1 sent a configuration that could not be read.").arg(controllerName());
        if (isMc && mWaits[Motor].timer->isActive())
            finish(Motor, false, why);
        if (isApp && mWaits[App].timer->isActive())
            finish(App, false, why);
    });
}

QString ConfigReads::controllerName() const
{
    const Commands *commands = mSession->commands();
    if (commands->getSendCan())
        return tr("the controller on CAN %1").arg(commands->getCanSendId());
    const QString hardware = mSession->getLastFwRxParams().hw;
    return hardware.isEmpty() ? tr("the controller") : hardware;
}

void ConfigReads::read(bool motor, bool defaults)
{
    const Kind kind = motor ? Motor : App;
    if (!mSession->isPortConnected()) {
        finish(kind, false, tr("Not connected"));
        return;
    }
    Wait &wait = mWaits[kind];
    wait.defaults = defaults;
    wait.failure.clear();
    // Armed before the request: a reply handled at once must find it.
    wait.timer->start();
    refresh();
    // A full read replaces every value: no single-parameter read may still
    // narrow it.
    ConfigParams *set = motor ? mSession->mcConfig() : mSession->appConfig();
    set->setUpdateOnly(QString());
    Commands *commands = mSession->commands();
    if (motor)
        defaults ? commands->getMcconfDefault() : commands->getMcconf();
    else
        defaults ? commands->getAppConfDefault() : commands->getAppConf();
}

void ConfigReads::replied(Kind kind, bool defaults)
{
    Wait &wait = mWaits[kind];
    if (defaults)
        wait.defaultsFrom = controllerName();
    if (wait.timer->isActive() && wait.defaults == defaults)
        finish(kind, true, QString());
    else
        refresh();
}

void ConfigReads::fromController(Kind kind)
{
    mWaits[kind].defaultsFrom.clear();
    refresh();
}

void ConfigReads::finish(Kind kind, bool ok, const QString &why)
{
    Wait &wait = mWaits[kind];
    wait.timer->stop();
    wait.failure = ok ? QString() : why;
    refresh();
    Q_EMIT readFinished(kind == Motor, ok, why);
}

void ConfigReads::linkChanged()
{
    // What the last link's controller did not answer says nothing of the
    // next one's.
    for (Kind kind : {Motor, App}) {
        if (mWaits[kind].timer->isActive() && !mSession->isPortConnected())
            finish(kind, false, tr("Not connected"));
        mWaits[kind].failure.clear();
        mWaits[kind].defaultsFrom.clear();
    }
    refresh();
}

bool ConfigReads::readFromController(Kind kind) const
{
    const QString handshake = mSession->handshakeTargetKey();
    const QString source = kind == Motor ? mSession->mcConfigSource() : mSession->appConfigSource();
    return !handshake.isEmpty() && source == handshake;
}

QString ConfigReads::noteFor(Kind kind) const
{
    // No controller to compare with: a page left from the last link shows
    // what was read from it.
    if (!mSession->isPortConnected() || !mSession->fwRx())
        return QString();
    const Wait &wait = mWaits[kind];
    if (wait.timer->isActive())
        return tr("Reading from %1…").arg(controllerName());
    if (!wait.failure.isEmpty()) {
        const QString sentence =
            wait.failure.endsWith(QLatin1Char('.')) ? wait.failure : wait.failure + QLatin1Char('.');
        return sentence + QLatin1Char(' ') + tr("The values shown were not read from it.");
    }
    if (!wait.defaultsFrom.isEmpty())
        return tr("The values shown are the defaults of %1.").arg(wait.defaultsFrom);
    if (readFromController(kind))
        return QString();
    return tr("The values shown were not read from %1.").arg(controllerName());
}

void ConfigReads::refresh()
{
    bool changed = false;
    for (Kind kind : {Motor, App}) {
        const QString note = noteFor(kind);
        if (note != mNotes[kind]) {
            mNotes[kind] = note;
            changed = true;
        }
    }
    if (changed)
        Q_EMIT notesChanged();
}
