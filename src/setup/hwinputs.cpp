// The inputs page model: polling, the recorded ranges and their writes, the
// throttle guard line.
#include "hwinputs.h"

#include "commands/commands.h"
#include "commands/confirmedwrite.h"
#include "commands/requestguards.h"
#include "config/configparams.h"
#include "session/canforwarding.h"
#include "session/ruxointerface.h"
#include "setup/setuplog.h"
#include "setup/throttlestatus.h"

#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The page model's switching on and off, at every start: off unless asked
// for (QT_LOGGING_RULES="brindlow.setup.inputs.debug=true").
Q_LOGGING_CATEGORY(lcInputsModel, "brindlow.setup.inputs", QtInfoMsg)

// Whole millivolts and microseconds: compared as doubles, 1.0 - 0.8 is below
// 0.2 and a travel of exactly 0.2 V would be refused.
qint64 milli(double value)
{
    // Rounding absorbs the error of the subtraction: 1.0 - 0.8 comes to 200, the same as 0.2.
    return qRound64(value * 1000.0);
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// The first sample also becomes the rest position and is never revised, so a recording has to
// begin with the lever released. The samples 0.85, 3.20 and 0.80 give rest 0.85, min 0.80 and max
// 3.20. The apply methods use rest to tell which end is the released one.
void HwInputs::Range::add(double x)
{
    if (!have) {
        have = true;
        min = max = rest = x;
        return;
    }
    min = std::min(min, x);
    max = std::max(max, x);
}

QVariantMap HwInputs::Range::toMap() const
{
    return {{QStringLiteral("have"), have},
            {QStringLiteral("min"), min},
            {QStringLiteral("max"), max},
            {QStringLiteral("rest"), rest}};
}

HwInputs::HwInputs(QObject *parent)
    : QObject(parent)
    , mPollTimer(new QTimer(this))
    , mNodeTimer(new QTimer(this))
    , mHallTimer(new QTimer(this))
{
    // The timers are only configured here; setActive() starts them, so a model whose page is not
    // open sends no requests.
    mElapsed.start();
    mClock = [this] { return mElapsed.elapsed(); };
    mPollTimer->setInterval(pollIntervalMs);
    mNodeTimer->setInterval(nodeIntervalMs);
    mHallTimer->setInterval(hallIntervalMs);
    connect(mPollTimer, &QTimer::timeout, this, &HwInputs::poll);
    connect(mNodeTimer, &QTimer::timeout, this, &HwInputs::pollNodes);
    connect(mHallTimer, &QTimer::timeout, this, &HwInputs::pollHall);
    // Gives the page a complete guard map to show before the first readGuard() has been answered.
    mGuard = ThrottleStatus().toMap();
    setNodeIds(QSettings().value(QStringLiteral("hwinputs/nalbecNodes")).toString());
}

// Turns off the position display that setActive() switched on in the controller. An inactive model
// has already done that when it was deactivated, hence the test of mActive.
HwInputs::~HwInputs()
{
    if (mRuxo && mActive && mEncoderReading && linkUp())
        mRuxo->commands()->setDetect(DISP_POS_MODE_NONE);
}

// Setting the same session again is a no-op, so the handlers are not connected twice. With null
// the model stays usable: linkUp() is false, polling rests and writes are refused.
void HwInputs::setRuxo(RuxoInterface *ruxo)
{
    if (ruxo == mRuxo)
        return;
    mConnections.clear();
    mRuxo = ruxo;
    if (!ruxo)
        return;
    Commands *c = ruxo->commands();
    mConnections << connect(c, &Commands::decodedAdcReceived, this, &HwInputs::onAdc)
                 << connect(c, &Commands::decodedPpmReceived, this, &HwInputs::onPpm)
                 << connect(c, &Commands::decodedPpmFeaturesReceived, this, &HwInputs::onPpmFeatures)
                 << connect(c, &Commands::valuesReceived, this, &HwInputs::onValues)
                 << connect(c, &Commands::customAppDataReceived, this, &HwInputs::onCustomAppData)
                 << connect(c, &Commands::lispPrintReceived, this, &HwInputs::onLispPrint)
                 << connect(c, &Commands::printReceived, this, &HwInputs::onPrint)
                 << connect(c, &Commands::rotorPosReceived, this, &HwInputs::onRotorPos)
                 << connect(ruxo, &RuxoInterface::portConnectedChanged, this, &HwInputs::onLinkChanged);
}

bool HwInputs::linkUp() const
{
    return mRuxo && mRuxo->isPortConnected();
}

// While a temporary CAN override is active a request would go to the overridden controller instead
// of the connected one, so polling pauses until it ends.
bool HwInputs::canPoll() const
{
    return linkUp() && !mRuxo->canTmpOverrideActive();
}

bool HwInputs::isMotorController() const
{
    return linkUp() && mRuxo->getLastFwRxParams().hwType == HW_TYPE_RUXO;
}

// Starts or stops all of the page's traffic. mHallReading and mEncoderReading are left as they are
// on deactivation, so a hall or encoder reading that was on resumes when the page comes back.
void HwInputs::setActive(bool on)
{
    if (on == mActive)
        return;
    mActive = on;
    if (on) {
        mPollTimer->start();
        mNodeTimer->start();
        if (mHallReading)
            mHallTimer->start();
        if (mEncoderReading && linkUp())
            mRuxo->commands()->setDetect(DISP_POS_MODE_ENCODER);
        // Asks at once, so the page does not wait a whole interval for its first values.
        if (canPoll())
            sendPollRequests();
    } else {
        mPollTimer->stop();
        mNodeTimer->stop();
        mHallTimer->stop();
        if (mEncoderReading && linkUp())
            mRuxo->commands()->setDetect(DISP_POS_MODE_NONE);
    }
    qCDebug(lcInputsModel) << "Inputs page model" << (on ? "active" : "inactive");
    Q_EMIT activeChanged();
    Q_EMIT updated();
}

// Uses mRuxo unchecked: callers have to test canPoll() first. The replies come back later through
// onAdc(), onPpm() and onValues().
void HwInputs::sendPollRequests()
{
    Commands *c = mRuxo->commands();
    c->getDecodedAdc();
    c->getDecodedPpm();
    c->getValuesSelective(valuesMask);
}

void HwInputs::poll()
{
    if (canPoll())
        sendPollRequests();
    Q_EMIT updated(); // the handlers do not: the page refreshes on this tick
}

// Acts on a lost link only. Clearing the flags makes the views report "known" as false right away
// instead of after freshWithinMs. The recorded ranges are kept, so a short dropout does not cost
// the user a recording.
void HwInputs::onLinkChanged()
{
    if (linkUp())
        return;
    mHaveEncoder = false;
    mHaveValues = false;
    mHavePpm = false;
    mHaveAdc = false;
    mPpmMissing = 0;
    mHallState = -1;
    mInflightNode = -1;
    Q_EMIT updated();
}

// A reply from a controller behind the connected one (another page's
// request through a CAN override) is not this controller's reading.
static bool fromConnected(const QPointer<RuxoInterface> &ruxo)
{
    return ruxo && ruxo->commands()->replyTarget() < 0;
}

// The ranges record volts, not the decoded value, because volts are what applyAdc1() and
// applyAdc2() write into the configuration.
void HwInputs::onAdc(double value, double voltage, double value2, double voltage2)
{
    if (!mActive || !fromConnected(mRuxo))
        return;
    mHaveAdc = true;
    mAdcAtMs = now();
    mAdc1 = value;
    mAdc1Volts = voltage;
    mAdc2 = value2;
    mAdc2Volts = voltage2;
    mAdc1Range.add(voltage);
    mAdc2Range.add(voltage2);
}

void HwInputs::onPpm(double value, double lastLen)
{
    if (!mActive || !fromConnected(mRuxo))
        return;
    mHavePpm = true;
    mPpmAtMs = now();
    mPpmValue = value;
    mPpmMs = lastLen;
    // Without this test an input with no signal, read as 0 ms, would pull the recorded minimum to
    // 0, or even become the rest position.
    if (milli(lastLen) > 100) // above 0.1 ms: a pulse
        mPpmRange.add(lastLen);
}

void HwInputs::onPpmFeatures(bool reported, unsigned int, unsigned int missing)
{
    if (!mActive || !fromConnected(mRuxo))
        return;
    // The missing bits mean nothing unless the firmware reported its features, so otherwise no
    // warning is raised.
    mPpmMissing = reported ? missing : 0;
}

// A reply carries just the fields named in its mask, and other requests may use a different mask
// than this model's. Each field is therefore taken only when its bit is set and keeps its previous
// value otherwise.
void HwInputs::onValues(const MC_VALUES &values, unsigned int mask)
{
    if (!mActive || !fromConnected(mRuxo))
        return;
    mValuesAtMs = now();
    if (mask & (1u << 21)) {
        mHaveValues = true;
        mKillActive = values.kill_sw_active;
        mHasTimeout = values.has_timeout;
    }
    if (mask & (1u << 15))
        mFaultText = values.fault_str;
    if (mask & (1u << 7))
        mRpm = values.rpm;
    if (mask & (1u << 13))
        mTacho = qint32(values.tachometer);
}

void HwInputs::readGuard()
{
    if (!canPoll())
        return;
    // Set before sending, so that onPrint() already accepts the reply. Text printed without a
    // pending request is ignored there.
    mGuardPending = true;
    mRuxo->commands()->sendTerminalCmd(QStringLiteral("throttle_status"));
}

void HwInputs::onPrint(const QString &text)
{
    if (!mGuardPending)
        return;
    mGuardPending = false; // only the first printed text after a request
    // Any printed text can arrive here, not just the wanted answer. When it does not parse, up to
    // 120 characters of it are kept as "reply" so the page can show what came instead.
    const ThrottleStatus status = ThrottleStatus::parse(text);
    mGuard = status.toMap();
    if (!status.known)
        mGuard.insert(QStringLiteral("reply"), text.trimmed().left(120));
    Q_EMIT updated();
}

// The next sample of each input becomes its new rest position, so the levers should be released
// when this is called.
void HwInputs::resetRecording()
{
    mAdc1Range = Range();
    mAdc2Range = Range();
    mPpmRange = Range();
    Q_EMIT updated();
}

// ----- Views -----------------------------------------------------------------

QString HwInputs::enumText(bool app, const QString &name) const
{
    // Empty text stands for no session, an unknown parameter, one that is not an enum, or a value
    // beyond the list of names. Callers can search the result without checking for these.
    if (!mRuxo)
        return {};
    ConfigParams *set = app ? mRuxo->appConfig() : mRuxo->mcConfig();
    if (!set->hasParam(name) || !set->isParamEnum(name))
        return {};
    return set->getParamEnumNames(name).value(set->getParamEnum(name));
}

// Goes by the name shown for the setting, not its number, so a combined choice that has ADC in its
// name counts too.
bool HwInputs::adcAppRuns() const
{
    return enumText(true, QStringLiteral("app_to_use")).contains(QLatin1String("ADC"));
}

bool HwInputs::ppmAppRuns() const
{
    return enumText(true, QStringLiteral("app_to_use")).contains(QLatin1String("PPM"));
}

// A missing parameter reads as 0, which callers cannot tell from a stored 0. For the allowed
// voltages that means a refusal: with a maximum of 0, applyAdc1() rejects any range that rises
// above 0 V.
double HwInputs::appDouble(const QString &name) const
{
    if (!mRuxo || !mRuxo->appConfig()->hasParam(name))
        return 0.0;
    return mRuxo->appConfig()->getParamDouble(name);
}

// Changes the local configuration only; writeAppConf() sends it. Needs a session, which the apply
// methods ensure by calling writeRefusal() first.
void HwInputs::setAppDouble(const QString &name, double value)
{
    // An older layout without the parameter keeps its configuration as it is.
    if (mRuxo->appConfig()->hasParam(name))
        mRuxo->appConfig()->updateParamDouble(name, value, nullptr);
}

bool HwInputs::appBool(const QString &name) const
{
    if (!mRuxo || !mRuxo->appConfig()->hasParam(name))
        return false;
    return mRuxo->appConfig()->getParamBool(name);
}

QVariantMap HwInputs::adc() const
{
    // A reading that stopped arriving is not shown as live: it has to be younger than
    // freshWithinMs.
    const bool known = mHaveAdc && now() - mAdcAtMs < freshWithinMs;
    const QString ctrlType = enumText(true, QStringLiteral("app_adc_conf.ctrl_type"));
    const bool center = ctrlType.contains(QLatin1String("center"), Qt::CaseInsensitive);
    const double min = appDouble(QStringLiteral("app_adc_conf.voltage_min"));
    const double max = appDouble(QStringLiteral("app_adc_conf.voltage_max"));
    // With a centre control type the decoded 0 to 1 is spread over -100 to 100 percent: 0.75 gives
    // (0.75 - 0.5) * 200 = 50, and 0.5 gives 0. Otherwise 0.75 is simply 75 percent.
    const QVariantMap ch1{
        {QStringLiteral("volts"), mAdc1Volts},
        {QStringLiteral("decoded"), mAdc1},
        {QStringLiteral("percent"), center ? (mAdc1 - 0.5) * 200.0 : mAdc1 * 100.0},
        {QStringLiteral("start"), appDouble(QStringLiteral("app_adc_conf.voltage_start"))},
        {QStringLiteral("end"), appDouble(QStringLiteral("app_adc_conf.voltage_end"))},
        {QStringLiteral("center"), appDouble(QStringLiteral("app_adc_conf.voltage_center"))},
        {QStringLiteral("min"), min},
        {QStringLiteral("max"), max},
        {QStringLiteral("inverted"), appBool(QStringLiteral("app_adc_conf.voltage_inverted"))},
        {QStringLiteral("inRange"), min <= mAdc1Volts && mAdc1Volts <= max},
        {QStringLiteral("rec"), mAdc1Range.toMap()},
    };
    const QVariantMap ch2{
        {QStringLiteral("volts"), mAdc2Volts},
        {QStringLiteral("decoded"), mAdc2},
        {QStringLiteral("percent"), mAdc2 * 100.0},
        {QStringLiteral("start"), appDouble(QStringLiteral("app_adc_conf.voltage2_start"))},
        {QStringLiteral("end"), appDouble(QStringLiteral("app_adc_conf.voltage2_end"))},
        {QStringLiteral("inverted"), appBool(QStringLiteral("app_adc_conf.voltage2_inverted"))},
        {QStringLiteral("rec"), mAdc2Range.toMap()},
    };
    QVariantMap view{
        {QStringLiteral("known"), known},
        {QStringLiteral("app"), enumText(true, QStringLiteral("app_to_use"))},
        {QStringLiteral("runs"), adcAppRuns()},
        {QStringLiteral("ctrlType"), ctrlType},
        {QStringLiteral("center"), center},
        {QStringLiteral("ch1"), ch1},
        {QStringLiteral("ch2"), ch2},
        {QStringLiteral("controller"), isMotorController()},
    };
    // Added last because adcNote() reads the finished entries of the view.
    view.insert(QStringLiteral("note"), adcNote(view));
    return view;
}

// The checks run from the most basic cause to the most specific, and the first that applies is the
// one shown. A missing link, for example, would also explain absent readings, so it has to be
// ruled out before those are mentioned. Empty text means there is nothing to report.
QString HwInputs::adcNote(const QVariantMap &view) const
{
    if (!linkUp())
        return tr("Not connected.");
    if (!view.value(QStringLiteral("controller")).toBool())
        return tr("Connected to %1, which is not a motor controller: pick a controller in the CAN list for "
                  "its inputs. The CAN IO nodes below are read either way.")
            .arg(mRuxo->getLastFwRxParams().hw);
    if (!view.value(QStringLiteral("runs")).toBool())
        return tr("App to use is %1: the ADC app is not running, so its readings do not move.")
            .arg(view.value(QStringLiteral("app")).toString());
    if (view.value(QStringLiteral("known")).toBool()) {
        const QVariantMap ch1 = view.value(QStringLiteral("ch1")).toMap();
        if (ch1.value(QStringLiteral("inRange")).toBool())
            return {};
        return tr("ADC1 is outside %1-%2 V: the firmware holds the throttle off.")
            .arg(twoDecimals(ch1.value(QStringLiteral("min")).toDouble()),
                 twoDecimals(ch1.value(QStringLiteral("max")).toDouble()));
    }
    return tr("No ADC readings from this device.");
}

QVariantMap HwInputs::ppm() const
{
    const bool known = mHavePpm && now() - mPpmAtMs < freshWithinMs;
    return {
        {QStringLiteral("known"), known},
        {QStringLiteral("runs"), ppmAppRuns()},
        {QStringLiteral("ms"), mPpmMs},
        {QStringLiteral("decoded"), mPpmValue},
        {QStringLiteral("percent"), mPpmValue * 100.0},
        {QStringLiteral("ctrlType"), enumText(true, QStringLiteral("app_ppm_conf.ctrl_type"))},
        {QStringLiteral("start"), appDouble(QStringLiteral("app_ppm_conf.pulse_start"))},
        {QStringLiteral("end"), appDouble(QStringLiteral("app_ppm_conf.pulse_end"))},
        {QStringLiteral("center"), appDouble(QStringLiteral("app_ppm_conf.pulse_center"))},
        {QStringLiteral("rec"), mPpmRange.toMap()},
        {QStringLiteral("note"), ppmNote(known)},
    };
}

// Missing firmware features are named ahead of an app that is not running, but only while the
// readings are fresh. The pulse test comes last: a length of 0.05 ms is 50 microseconds, below the
// 100 that count as a pulse.
QString HwInputs::ppmNote(bool known) const
{
    if (linkUp() && !isMotorController())
        return tr("Not a motor controller.");
    if (known) {
        const QString warning = Commands::ppmFeaturesWarning(mPpmMissing);
        if (!warning.isEmpty())
            return warning;
    }
    if (linkUp() && !ppmAppRuns())
        return tr("The PPM app is not running (App to use: %1).")
            .arg(enumText(true, QStringLiteral("app_to_use")));
    if (known && milli(mPpmMs) < 100)
        return tr("No pulses on the PPM input.");
    return {};
}

QVariantMap HwInputs::safety() const
{
    const bool known = mHaveValues && now() - mValuesAtMs < freshWithinMs;
    // Configurations without a kill switch parameter report "killEnabled" as false, and the
    // parameter is not read for them.
    const bool hasKill = mRuxo && mRuxo->appConfig()->hasParam(QStringLiteral("kill_sw_mode"));
    return {
        {QStringLiteral("known"), known},
        {QStringLiteral("kill"), mKillActive},
        {QStringLiteral("timeout"), mHasTimeout},
        {QStringLiteral("killMode"), enumText(true, QStringLiteral("kill_sw_mode"))},
        {QStringLiteral("killEnabled"),
         hasKill && mRuxo->appConfig()->getParamEnum(QStringLiteral("kill_sw_mode")) != 0},
        {QStringLiteral("fault"), mFaultText},
        {QStringLiteral("rpm"), mRpm},
        {QStringLiteral("tacho"), int(mTacho)},
    };
}

// ----- Writing a recorded range -------------------------------------------------

QString HwInputs::writeRefusal() const
{
    // The link first: without it nothing is changed, not even locally.
    if (!linkUp())
        return tr("Not connected.");
    if (!isMotorController())
        return tr("Not a motor controller.");
    return {};
}

QString HwInputs::writeAppConf()
{
    // To the connected controller, whatever another page forwards to now.
    CanForwarding::Scope connected(*mRuxo->canForwarding(), false, 0);
    // The scope above has to outlive this call, since it is what directs the write to the
    // connected controller.
    if (ConfirmedWrite::send(mRuxo->commands(), ConfirmedWrite::Config::App))
        return {};
    return tr("The controller did not confirm the write.");
}

// Makes all its checks before the first setAppDouble(), so a refusal leaves the configuration
// untouched. Returns empty text on success, otherwise the reason for the user.
QString HwInputs::applyAdc1()
{
    const QString refused = writeRefusal();
    if (!refused.isEmpty())
        return refused;
    const Range r = mAdc1Range;
    // In millivolts; without a recording it is 0 and falls under the 200 (0.2 V) minimum below.
    const qint64 travel = r.have ? milli(r.max) - milli(r.min) : 0;
    if (travel < 200)
        return tr("Move the lever through its whole travel first: %1 V of travel seen.")
            .arg(twoDecimals(travel / 1000.0));
    const double allowedMin = appDouble(QStringLiteral("app_adc_conf.voltage_min"));
    const double allowedMax = appDouble(QStringLiteral("app_adc_conf.voltage_max"));
    // Limits are inclusive: a range that ends exactly on the allowed voltage passes.
    if (milli(r.min) < milli(allowedMin) || milli(r.max) > milli(allowedMax))
        return tr("The range seen (%1-%2 V) is outside the allowed %3-%4 V, where the firmware holds the "
                  "throttle off. Widen that in App Settings > ADC first.")
            .arg(twoDecimals(r.min), twoDecimals(r.max), twoDecimals(allowedMin), twoDecimals(allowedMax));

    const bool center = adc().value(QStringLiteral("center")).toBool();
    // The lever is inverted when it rests nearer the top. With min 0.8, max 3.2 and rest 3.1 the
    // distances are 100 and 2300, so start becomes 3.2 and end 0.8. With a centre type the rest
    // lies between the ends and says nothing about direction.
    const bool inverted = !center && milli(r.max) - milli(r.rest) < milli(r.rest) - milli(r.min);
    const double start = inverted ? r.max : r.min;
    const double end = inverted ? r.min : r.max;
    // A range recorded while the lever was held would be written the wrong
    // way round: the live reading must be near where the lever rests.
    const double released = center ? r.rest : start;
    // Allows a quarter of the travel, in whole numbers: for 0.8 to 3.2 V the travel is 2400, so a
    // lever that starts at 0.8 V may read up to 1.4 V.
    if (std::abs(milli(mAdc1Volts) - milli(released)) * 4 > travel)
        return tr("Release the lever before setting.");

    setAppDouble(QStringLiteral("app_adc_conf.voltage_start"), start);
    setAppDouble(QStringLiteral("app_adc_conf.voltage_end"), end);
    if (center)
        setAppDouble(QStringLiteral("app_adc_conf.voltage_center"), r.rest);
    return writeAppConf();
}

// The same steps as applyAdc1() for the second channel, but without a centre position and without
// the test against the allowed voltages.
QString HwInputs::applyAdc2()
{
    const QString refused = writeRefusal();
    if (!refused.isEmpty())
        return refused;
    const Range r = mAdc2Range;
    const qint64 travel = r.have ? milli(r.max) - milli(r.min) : 0;
    if (travel < 200)
        return tr("Move the lever through its whole travel first: %1 V of travel seen.")
            .arg(twoDecimals(travel / 1000.0));
    // A rest exactly halfway counts as not inverted.
    const bool inverted = milli(r.max) - milli(r.rest) < milli(r.rest) - milli(r.min);
    const double start = inverted ? r.max : r.min;
    if (std::abs(milli(mAdc2Volts) - milli(start)) * 4 > travel)
        return tr("Release the lever before setting.");
    setAppDouble(QStringLiteral("app_adc_conf.voltage2_start"), start);
    setAppDouble(QStringLiteral("app_adc_conf.voltage2_end"), inverted ? r.min : r.max);
    return writeAppConf();
}

QString HwInputs::applyPpm()
{
    const QString refused = writeRefusal();
    if (!refused.isEmpty())
        return refused;
    const Range r = mPpmRange;
    const qint64 travel = r.have ? milli(r.max) - milli(r.min) : 0; // microseconds
    // At least 100 microseconds, 0.1 ms, of travel.
    if (travel < 100)
        return tr("Move the stick or lever through its whole travel first: %1 ms seen.")
            .arg(QString::number(travel / 1000.0, 'f', 3));
    const qint64 fromMin = milli(r.rest) - milli(r.min);
    // The rest is taken as the centre when it lies in the middle half of the travel. For 1.0 to
    // 2.0 ms a rest of 1.5 gives 500 * 4 = 2000, between 1000 and 3000, so 1.5 is the centre. A
    // rest of 1.05 gives 200, so the midpoint 1.5 is written instead and the lever is expected
    // near 1.0 when released.
    const bool restIsCentre = fromMin * 4 > travel && fromMin * 4 < travel * 3;
    const double centre = restIsCentre ? r.rest : r.min + (r.max - r.min) / 2;
    const double released = restIsCentre ? r.rest : r.min;
    if (std::abs(milli(mPpmMs) - milli(released)) * 4 > travel)
        return tr("Release the lever before setting.");
    setAppDouble(QStringLiteral("app_ppm_conf.pulse_start"), r.min);
    setAppDouble(QStringLiteral("app_ppm_conf.pulse_end"), r.max);
    setAppDouble(QStringLiteral("app_ppm_conf.pulse_center"), centre);
    return writeAppConf();
}
