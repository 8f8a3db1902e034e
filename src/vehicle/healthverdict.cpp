#include "healthverdict.h"

#include "vehicle/healthcheck.h"

#include "commands/commands.h"
#include "session/ruxointerface.h"

#include <chrono>

namespace {

// The bit of the setup values that carries the fault code.
constexpr unsigned int faultField = 1u << 16;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

HealthVerdict::HealthVerdict(RuxoInterface *session, HealthCheck *check, QObject *parent)
    : QObject(parent)
    , mSession(session)
    , mCheck(check)
    , mClock(&steadyMs)
{
    mStale.setSingleShot(true);
    connect(&mStale, &QTimer::timeout, this, &HealthVerdict::update);
    if (session) {
        connect(session, &RuxoInterface::portConnectedChanged, this, &HealthVerdict::linkChanged);
        if (Commands *commands = session->commands()) {
            connect(commands, &Commands::valuesSetupReceived, this,
                    [this](const SETUP_VALUES &values, unsigned int mask) {
                        // Values without their fault code say nothing of it.
                        if (mask & faultField)
                            takeValues(values);
                    });
        }
    }
    if (check)
        connect(check, &HealthCheck::reportChanged, this, &HealthVerdict::takeReport);
    takeReport();
    update();
}

void HealthVerdict::setClock(Clock clock)
{
    mClock = clock ? std::move(clock) : Clock(&steadyMs);
    update();
}

qint64 HealthVerdict::now() const
{
    return mClock();
}

void HealthVerdict::takeValues(const SETUP_VALUES &values)
{
    // A late reply after the link closed does not speak for the next one.
    if (!mSession || !mSession->isPortConnected())
        return;
    mValuesAt = now();
    mFault.clear();
    if (values.fault_str != QLatin1String("FAULT_CODE_NONE")) {
        mFault = values.fault_str;
        const qsizetype prefix = mFault.indexOf(QLatin1String("FAULT_CODE_"));
        if (prefix >= 0)
            mFault.remove(prefix, 11);
    }
    update();
}

void HealthVerdict::takeReport()
{
    // A round under way has not yet replaced what the last one found.
    if (!mCheck || mCheck->running())
        return;
    mUnheard = mCheck->unheard();
    update();
}

void HealthVerdict::linkChanged()
{
    // A closed link takes what its values said with it.
    mValuesAt = -1;
    mFault.clear();
    mStale.stop();
    update();
}

void HealthVerdict::update()
{
    const bool linked = mSession && mSession->isPortConnected();
    const qint64 age = mValuesAt < 0 ? -1 : now() - mValuesAt;
    const bool fresh = linked && age >= 0 && age < freshMs;
    if (fresh)
        mStale.start(int(freshMs - age)); // a timer may fire early: look again then
    else
        mStale.stop();

    QString text;
    bool warn = false;
    if (!linked) {
        text = tr("Not connected");
    } else if (fresh && !mFault.isEmpty()) {
        text = mFault;
        warn = true;
    } else if (fresh && mUnheard == 0) {
        text = tr("No faults");
    } else {
        text = tr("Not known");
    }
    if (text == mText && warn == mWarn)
        return;
    mText = text;
    mWarn = warn;
    Q_EMIT changed();
}
