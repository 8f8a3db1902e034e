#include "throttlecheck.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "commands/requestguards.h"
#include "config/configparams.h"
#include "protocol/signalwait.h"
#include "session/ruxointerface.h"
#include "setup/setuplog.h"
#include "setup/vehicleprofile.h"

#include <QTimer>

namespace {

const QString ctrlType = QStringLiteral("app_adc_conf.ctrl_type");
const QString redundantDiff = QStringLiteral("app_adc_conf.redundant_throttle_diff");
const QString appToUse = QStringLiteral("app_to_use");

// "ADC", "ADC and UART", "ADC and PAS".
bool isAdcApp(int app)
{
    return app == 2 || app == 5 || app == 10;
}

// The refusal of a controller whose throttle is not read through the ADC
// app, and what the rider can do about it.
QString notAdcText()
{
    return ThrottleCheck::tr(
        "This controller does not read its throttle through the ADC app. If the throttle "
        "is wired to another controller, check that one instead. If it is wired to this "
        "one, set it up as an ADC throttle first (in Advanced: Setup Input, then ADC "
        "input), and start again.");
}

} // namespace

class ThrottleCheck::Busy
{
public:
    explicit Busy(ThrottleCheck &check)
        : mCheck(check)
    {
        mCheck.mBusy = true;
    }
    ~Busy() { mCheck.mBusy = false; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    ThrottleCheck &mCheck;
};

ThrottleCheck::ThrottleCheck(QObject *parent)
    : QObject(parent)
    , mPollTimer(new QTimer(this))
{
    mMonotonic.start();
    mClock = [this] { return mMonotonic.elapsed(); };
    mPollTimer->setInterval(pollIntervalMs);
    connect(mPollTimer, &QTimer::timeout, this, &ThrottleCheck::poll);
}

ThrottleCheck::~ThrottleCheck() = default;

void ThrottleCheck::setRuxo(RuxoInterface *ruxo)
{
    mConnections.clear();
    mRuxo = ruxo;
    if (!ruxo)
        return;
    Commands *commands = ruxo->commands();
    mConnections << connect(commands, &Commands::decodedAdcReceived, this, &ThrottleCheck::onAdc)
                 << connect(commands, &Commands::adcFeaturesReceived, this, &ThrottleCheck::onAdcFeatures)
                 << connect(ruxo, &RuxoInterface::portConnectedChanged, this, &ThrottleCheck::onLinkChanged);
}

bool ThrottleCheck::linkUp() const
{
    return mRuxo && mRuxo->isPortConnected();
}

void ThrottleCheck::holdTarget()
{
    mRuxo->canTmpOverride(mTarget >= 0, mTarget >= 0 ? mTarget : 0);
}

QString ThrottleCheck::readAppConf()
{
    // Without a link nothing can answer: no point waiting for it.
    if (linkUp()) {
        mRuxo->commands()->getAppConf();
        if (SignalWait::waitSignal(mRuxo->appConfig(), QStringLiteral("2updated()"), readTimeoutMs))
            return {};
    }
    return tr("Could not read the controller's app settings");
}

QString ThrottleCheck::writeAppConf(bool store)
{
    // "App config write OK" confirms a stored write, "App config set OK" one
    // that is not stored; each waits for the acknowledgement of its own copy.
    if (linkUp() && ConfirmedWrite::send(mRuxo->commands(), store ? ConfirmedWrite::Config::App
                                                                  : ConfirmedWrite::Config::AppNoStore))
        return {};
    return tr("The controller did not confirm the write");
}

bool ThrottleCheck::targetReadsAdc() const
{
    return isAdcApp(mRuxo->appConfig()->getParamEnum(appToUse));
}

void ThrottleCheck::start(int canId)
{
    if (mBusy || !linkUp())
        return;
    Busy busy(*this);
    endSweep();
    if (!linkUp())
        return;
    mTarget = canId;
    clearSweep();
    mError.clear();
    holdTarget();
    mError = readAppConf();

    ConfigParams *app = mRuxo->appConfig();
    mRedundantParam = app->hasParam(redundantDiff);
    mSecondAvailable = true;
    mRedundantDiff = mRedundantParam ? app->getParamDouble(redundantDiff) : 0.0;
    if (!mError.isEmpty()) {
        mRedundant = false;
    } else {
        mRedundant = mRedundantDiff > 0.001; // the target already checks two sensors
        if (!targetReadsAdc())
            mError = notAdcText();
    }

    if (mError.isEmpty()) {
        mSavedCtrlType = app->getParamEnum(ctrlType);
        app->updateParamEnum(ctrlType, 0, nullptr); // "Off" while the throttle is turned
        mError = writeAppConf(false);
        if (mError.isEmpty()) {
            mStartMs = mClock();
            mRunning = true;
            mPollTimer->start();
            qCDebug(lcSetup) << "Throttle sweep started on target" << mTarget;
            Q_EMIT updated();
            return;
        }
        mSavedCtrlType = -1; // never stored: a power cycle brings it back
    }
    // No sweep to judge a second sensor in: the choice is not offered.
    mRedundantParam = false;
    mRedundant = false;
    mRuxo->canTmpOverrideEnd();
    readAppConf(); // the connected controller's configuration again
    Q_EMIT updated();
}

void ThrottleCheck::stop()
{
    if (mBusy)
        return;
    Busy busy(*this);
    endSweep();
}

void ThrottleCheck::endSweep()
{
    if (!mRunning)
        return;
    // Cleared before any wait: samples that arrive meanwhile are ignored.
    mPollTimer->stop();
    mRunning = false;
    if (mSavedCtrlType >= 0 && mRuxo) {
        holdTarget();
        // The target's configuration as it is now, not what another page
        // may have read into the session meanwhile.
        QString e = readAppConf();
        if (e.isEmpty()) {
            mRuxo->appConfig()->updateParamEnum(ctrlType, mSavedCtrlType, nullptr);
            e = writeAppConf(false);
        }
        mError = e.isEmpty() ? QString()
                             : tr("Could not give the throttle back its control type; power the "
                                  "controller off and on");
        mSavedCtrlType = -1;
    }
    if (mRuxo) {
        mRuxo->canTmpOverrideEnd();
        readAppConf();
    }
    qCDebug(lcSetup) << "Throttle sweep ended" << mError;
    Q_EMIT updated();
}

void ThrottleCheck::poll()
{
    if (!mRunning || !linkUp())
        return;
    watchTheTurn();
    if (!mRunning)
        return;
    holdTarget();
    mRuxo->commands()->getDecodedAdc();
}

void ThrottleCheck::watchTheTurn()
{
    if (mBusy)
        return;
    const qint64 now = mClock();
    const bool waiting = mJudge1.phase == ThrottleJudge::Rest || mJudge1.phase == ThrottleJudge::Wait;
    if (!waiting)
        return;
    // Counted from the request to turn; a controller that never answers
    // never gets that far, so from the start then.
    const qint64 since = mJudge1.phase == ThrottleJudge::Wait && mWaitSinceMs >= 0 ? mWaitSinceMs : mStartMs;
    if (now - since >= turnLimitMs) {
        qCDebug(lcSetup) << "Throttle sweep: no turn within" << turnLimitMs << "ms";
        const QString why = mJudge1.samples == 0
                                ? tr("The controller did not send its throttle reading")
                                : tr("The throttle did not move: check its plug, and that this is the "
                                     "controller it is wired to");
        {
            Busy busy(*this);
            endSweep();
        }
        if (mError.isEmpty())
            mError = why;
        Q_EMIT updated();
        return;
    }
    const bool stalled =
        mJudge1.phase == ThrottleJudge::Wait && mWaitSinceMs >= 0 && now - mWaitSinceMs >= turnHintMs;
    if (stalled != mStalled) {
        mStalled = stalled;
        Q_EMIT updated();
    }
}

void ThrottleCheck::onLinkChanged()
{
    if (linkUp())
        return;
    // endSweep() fails at once without a link and says so.
    endSweep();
    // What was read belongs to the link that went: the next starts afresh.
    clearSweep();
    Q_EMIT updated();
}

void ThrottleCheck::forget()
{
    if (mBusy || mRunning)
        return;
    clearSweep();
    mError.clear();
    // The next target's parameter has not been looked at yet.
    mRedundantParam = false;
    mSecondAvailable = true;
    mRedundant = false;
    Q_EMIT updated();
}

void ThrottleCheck::clearSweep()
{
    mJudge1 = ThrottleJudge();
    mJudge2 = ThrottleJudge();
    mWaitSinceMs = -1;
    mStalled = false;
    mVolts = 0.0;
}

void ThrottleCheck::onAdc(double, double voltage, double, double voltage2)
{
    if (!mRunning)
        return;
    // Another page's request to another controller is not this sweep's.
    const int expected = mTarget >= 0 ? mTarget : RequestGuards::connectedTarget;
    if (mRuxo->commands()->replyTarget() != expected)
        return;
    mVolts = voltage;
    const double t = double(mClock() - mStartMs) / 1000.0;
    mJudge1.add(t, voltage);
    if (mJudge1.phase == ThrottleJudge::Wait && mWaitSinceMs < 0)
        mWaitSinceMs = mClock();
    if (mJudge1.phase != ThrottleJudge::Wait)
        mStalled = false;
    // Fed even while off, so switching it on later judges the whole sweep.
    mJudge2.add(t, voltage2);
    if (mJudge1.done() && (!mRedundant || mJudge2.done())) {
        if (!mBusy) {
            Busy busy(*this);
            endSweep();
        }
        return;
    }
    Q_EMIT updated();
}

void ThrottleCheck::onAdcFeatures(bool reported, int features)
{
    if (!mRunning)
        return;
    mSecondAvailable = !reported || (features & 1);
    if (!mSecondAvailable || !mRedundantParam)
        mRedundant = false;
}

void ThrottleCheck::setRedundant(bool on)
{
    const bool value = on && redundantAvailable();
    if (value == mRedundant)
        return;
    mRedundant = value;
    Q_EMIT updated();
}

QVariantMap ThrottleCheck::result() const
{
    QVariantMap r = mJudge1.result();
    if (!mRedundant)
        return r;
    const QVariantMap second = mJudge2.result();
    r.insert(QStringLiteral("second"), second);
    if (mJudge1.done()) {
        r.insert(QStringLiteral("phase"), second.value(QStringLiteral("phase")));
        QVariantList checks = r.value(QStringLiteral("checks")).toList();
        for (const QVariant &c : second.value(QStringLiteral("checks")).toList()) {
            QVariantMap line = c.toMap();
            line.insert(QStringLiteral("what"),
                        tr("Second sensor (ADC2): ") + line.value(QStringLiteral("what")).toString());
            checks.append(line);
        }
        r.insert(QStringLiteral("checks"), checks);
        r.insert(QStringLiteral("ok"),
                 r.value(QStringLiteral("ok")).toBool() && second.value(QStringLiteral("ok")).toBool());
    }
    return r;
}

QString ThrottleCheck::apply()
{
    if (mBusy)
        return tr("The check is busy");
    if (!mJudge1.done())
        return tr("The check has not finished");
    if (mRedundant && !mJudge2.done())
        return tr("The second sensor's check has not finished: run the check again with it on");
    if (!linkUp())
        return tr("Not connected to a controller");
    Busy busy(*this);

    const QString why = tr("set by the throttle check");
    const QVariantMap one = mJudge1.result();
    const auto proposal = [why](const char *name, const QVariantMap &judged, const char *key) {
        return VehicleProfile::Setting{QString::fromLatin1(name), judged.value(QLatin1String(key)).toDouble(),
                                       why};
    };
    QList<VehicleProfile::Setting> settings{
        proposal("app_adc_conf.voltage_start", one, "start"),
        proposal("app_adc_conf.voltage_end", one, "end"),
        proposal("app_adc_conf.voltage_min", one, "min"),
        proposal("app_adc_conf.voltage_max", one, "max"),
    };
    if (redundantAvailable()) {
        // 0 turns the firmware's two-sensor comparison off.
        const double diff = mRedundant ? (mRedundantDiff > 0.001 ? mRedundantDiff : 0.1) : 0.0;
        settings.append({redundantDiff, diff, why});
    }
    if (mRedundant) {
        const QVariantMap two = mJudge2.result();
        settings.append(proposal("app_adc_conf.voltage2_start", two, "start"));
        settings.append(proposal("app_adc_conf.voltage2_end", two, "end"));
    }

    holdTarget();
    QString result = readAppConf();
    if (result.isEmpty()) {
        ConfigParams *app = mRuxo->appConfig();
        if (!targetReadsAdc()) {
            result = notAdcText();
        } else if (VehicleProfile::applyTo(app, settings, &result)) {
            // A falling throttle is mapped by start above end, not by inverting.
            app->updateParamBool(QStringLiteral("app_adc_conf.voltage_inverted"), false, nullptr);
            if (mRedundant)
                app->updateParamBool(QStringLiteral("app_adc_conf.voltage2_inverted"), false, nullptr);
            result = writeAppConf(true);
        }
    }
    // Whatever happened, the session holds the connected controller's
    // configuration afterwards: no changed copy is left behind.
    mRuxo->canTmpOverrideEnd();
    readAppConf();
    return result;
}
