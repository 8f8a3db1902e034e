/*
 * Feeds the speedometer's properties from a session. Each set of setup values enters takeValues,
 * which updates the full-duty estimate, builds the scales from the current configuration and
 * passes the results to applyLoad for the bars and to setFigures for the texts. Callers can also
 * push numbers in by hand through setFigures, setEdge and setLoad, which end in the same members
 * and signals. Whatever bears on polling goes through applyPollRule, the one place that starts or
 * stops the timer.
 */
#include "speedooverlay.h"

#include "commands/commands.h"
#include "config/configparams.h"
#include "session/ruxointerface.h"
#include "speedofigures.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kmhPerMs = 3.6;

// Each name here has to be one that metric knows, or metrics would carry an entry with fill -1.
const QStringList cornerMetrics = {QStringLiteral("power"), QStringLiteral("speed"),
                                   QStringLiteral("battery"), QStringLiteral("temp")};

// `value` when it is one of `kept`, else `otherwise`.
QString oneOf(const QString &value, std::initializer_list<const char *> kept, const char *otherwise)
{
    // The comparison is exact, so a value that differs in case or spacing falls back to the
    // default.
    for (const char *k : kept) {
        if (value == QLatin1String(k))
            return value;
    }
    return QLatin1String(otherwise);
}

} // namespace

SpeedoOverlay::SpeedoOverlay(QObject *parent)
    : QObject(parent)
{
    mPollTimer.setInterval(pollIntervalMs);
    connect(&mPollTimer, &QTimer::timeout, this, &SpeedoOverlay::poll);
    // The cast gives null when the application is not a GUI one, and then there is no state signal
    // to follow.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &SpeedoOverlay::applyPollRule);
}

SpeedoOverlay::~SpeedoOverlay() = default;

void SpeedoOverlay::setRuxo(RuxoInterface *ruxo)
{
    if (ruxo == mSession)
        return;
    // The old links go first; otherwise a session that has been replaced would still deliver its
    // values into this model.
    for (const QMetaObject::Connection &c : std::as_const(mSessionLinks))
        disconnect(c);
    mSessionLinks.clear();
    mSession = ruxo;
    if (ruxo) {
        mSessionLinks << connect(ruxo, &RuxoInterface::portConnectedChanged, this,
                                 &SpeedoOverlay::applyPollRule);
        mSessionLinks << connect(ruxo->commands(), &Commands::valuesSetupReceived, this,
                                 [this](const SETUP_VALUES &values, unsigned int) { takeValues(values); });
        // The unit is set right here so that it is correct before the first values arrive;
        // setFigures reads the preference again with each new set.
        const QString unit =
            ruxo->preferences()->useImperialUnits() ? QStringLiteral("mph") : QStringLiteral("km/h");
        if (unit != mUnit) {
            mUnit = unit;
            Q_EMIT figuresChanged();
        }
    }
    applyPollRule();
}

void SpeedoOverlay::hide()
{
    if (mShowing) {
        mShowing = false;
        Q_EMIT showingChanged();
    }
    applyPollRule();
}

void SpeedoOverlay::applyPollRule()
{
    // The timer needs all four conditions: a shown window, a session, an open port and no host
    // that already polls. A new condition belongs here, and whatever changes it must call this
    // method.
    const bool run = mShowing && mSession && mSession->isPortConnected() && !mHostPolling;
    if (run && !mPollTimer.isActive())
        mPollTimer.start();
    else if (!run && mPollTimer.isActive())
        mPollTimer.stop();
    // Sent on each pass, even when the timer stays as it was, because it is also the notify signal
    // of hostPolling and setHostPolling relies on it.
    Q_EMIT pollingChanged();
}

void SpeedoOverlay::poll()
{
    // Only sends the request; the answer comes back later through valuesSetupReceived and
    // takeValues.
    if (mSession)
        mSession->commands()->getValuesSetup();
}

void SpeedoOverlay::takeValues(const SETUP_VALUES &values)
{
    if (!mSession)
        return;
    // A count of 0 is taken as 1, which keeps the division of the motor current below defined.
    const int n = std::max(1, values.num_ruxos);
    const double shownMs = mSession->speedSources()
                               ->dashSpeed(values.speed, values.current_motor / n)
                               .value(QStringLiteral("speed"))
                               .toDouble();

    // The estimate is renewed before the speed scale is drawn, so the first usable sample already
    // counts. Until then it is negative and speedScale goes by duty instead.
    mFullDutyErpm = SpeedoLoad::nextFullDutyErpm(mFullDutyErpm, values.duty_now, values.rpm);
    // The limits are read anew with each set of values, so a changed configuration takes effect at
    // the next one.
    const SpeedoLoad::Limits limits = SpeedoLoad::Limits::fromConfig(mSession->mcConfig());
    const SpeedoLoad::Scale speed =
        SpeedoLoad::speedScale(limits, mFullDutyErpm, values.rpm, values.duty_now);
    const SpeedoLoad::Scale power =
        SpeedoLoad::powerScale(limits, values.num_ruxos, values.v_in, values.current_in, mRatedPowerW);
    const SpeedoLoad::TempPick temp =
        SpeedoLoad::pickTemp(values.temp_mos, limits.tempFetStart, values.temp_motor, limits.tempMotorStart,
                             limits.motorSensor, mTempSource);

    applyLoad(power, speed, temp, values.battery_level, values.fault_code != FAULT_CODE_NONE);
    setFigures(std::abs(shownMs * kmhPerMs), values.current_in * values.v_in, values.battery_level);
}

void SpeedoOverlay::applyLoad(const SpeedoLoad::Scale &power, const SpeedoLoad::Scale &speed,
                              const SpeedoLoad::TempPick &temp, double level, bool fault)
{
    using SpeedoFigures::clampFinite;
    using SpeedoFigures::defaultNominal;
    // The scales are clamped here even though SpeedoLoad has done so, because setEdge and setLoad
    // bring in numbers from outside. A fill that is not finite becomes 0, a nominal point the
    // default.
    mPowerScale = {clampFinite(power.fill, 0, 1, 0), clampFinite(power.nominal, 0.05, 1, defaultNominal)};
    mSpeedScale = {clampFinite(speed.fill, 0, 1, 0), clampFinite(speed.nominal, 0.05, 1, defaultNominal)};
    mTempPick.fill = clampFinite(temp.fill, 0, 1, 0);
    mTempPick.tempC = std::isfinite(temp.tempC) ? temp.tempC : 0.0;
    mTempPick.part = temp.part;
    mBatteryLevel = clampFinite(level, 0, 1, 0);
    mFaultNow = fault;
    Q_EMIT edgeChanged();
}

void SpeedoOverlay::setFigures(double kmh, double watts, double level)
{
    const bool imperial = mSession && mSession->preferences()->useImperialUnits();
    const double factor = imperial ? SpeedoFigures::milesPerKm : 1.0;
    mUnit = imperial ? QStringLiteral("mph") : QStringLiteral("km/h");
    // The sign is dropped and the unit applied before rounding: 40 km/h in imperial units is about
    // 24.85 and reads 25.
    const double v = std::isfinite(kmh) ? std::abs(kmh) * factor : 0.0;
    mSpeed = QString::number(qint64(std::floor(v + 0.5)));
    mPower = SpeedoFigures::formatPower(watts);
    mBattery = SpeedoFigures::formatBattery(level);
    // The plain number is kept because metric writes the power in the compact form, which cannot
    // be had from the text in mPower.
    mWatts = std::isfinite(watts) ? watts : 0.0;
    Q_EMIT figuresChanged();
    // The metrics hold the speed and power texts but are announced by edgeChanged, so this signal
    // has to follow the new figures too.
    Q_EMIT edgeChanged();
}

QColor SpeedoOverlay::loadColor(double f, double nominal, bool night)
{
    return SpeedoFigures::loadColor(f, nominal, night);
}

QColor SpeedoOverlay::batteryColor(double f, bool night)
{
    return SpeedoFigures::batteryColor(f, night);
}

QColor SpeedoOverlay::tempColor(double f, bool night)
{
    return SpeedoFigures::tempColor(f, night);
}

QVariantMap SpeedoOverlay::metric(const QString &name) const
{
    const auto entry = [](double fill, const QColor &color, const QString &text, const QString &part) {
        return QVariantMap{{QStringLiteral("fill"), fill},
                           {QStringLiteral("color"), color},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("part"), part}};
    };
    if (name == QLatin1String("power"))
        return entry(mPowerScale.fill, loadColor(mPowerScale.fill, mPowerScale.nominal, mNight),
                     SpeedoFigures::compactPower(mWatts), QString());
    if (name == QLatin1String("speed"))
        return entry(mSpeedScale.fill, loadColor(mSpeedScale.fill, mSpeedScale.nominal, mNight), mSpeed,
                     QString());
    if (name == QLatin1String("battery"))
        return entry(mBatteryLevel, batteryColor(mBatteryLevel, mNight),
                     SpeedoFigures::formatBattery(mBatteryLevel), QString());
    if (name == QLatin1String("temp"))
        return entry(mTempPick.fill, tempColor(mTempPick.fill, mNight),
                     SpeedoFigures::formatTemp(mTempPick.tempC), mTempPick.part);
    // A corner set to "none" ends here as well; -1 lies outside the range of a real fill, so it
    // can be told from an empty bar.
    return entry(-1, QColor(), QString(), QString());
}

QVariantMap SpeedoOverlay::metrics() const
{
    QVariantMap all;
    // All four metrics are built whichever corners are chosen, so a corner can switch without
    // waiting for new values.
    for (const QString &name : cornerMetrics)
        all.insert(name, metric(name));
    return all;
}

void SpeedoOverlay::reloadRatings()
{
    const QByteArray text = QSettings().value(QStringLiteral("simpleDash/ratings")).toString().toUtf8();
    // A missing setting, broken JSON or a power stored as text all end as 0, which powerScale
    // reads as no rating. A new rating shows in the bars only with the next set of values.
    const QJsonValue power = QJsonDocument::fromJson(text).object().value(QStringLiteral("powerW"));
    const double w = power.isDouble() ? power.toDouble() : 0.0;
    mRatedPowerW = (std::isfinite(w) && w > 0) ? w : 0.0;
}

void SpeedoOverlay::setEdge(double fill, double nominal, double level, bool fault)
{
    // Copies are changed so that the scale not chosen by mFillBy goes back unaltered. The
    // temperature is passed as the member itself, which works because applyLoad sets each of its
    // fields from that same field alone.
    SpeedoLoad::Scale power = mPowerScale;
    SpeedoLoad::Scale speed = mSpeedScale;
    (mFillBy == QLatin1String("speed") ? speed : power) = {fill, nominal};
    applyLoad(power, speed, mTempPick, level, fault);
}

void SpeedoOverlay::setLoad(double powerFill, double powerNominal, double speedFill, double speedNominal,
                            double tempFill, double tempC, const QString &tempPart, double level, bool fault)
{
    SpeedoLoad::TempPick temp;
    temp.fill = tempFill;
    temp.tempC = tempC;
    // Anything but "M" becomes "C", so the part is one of the two letters here.
    temp.part = tempPart == QLatin1String("M") ? QStringLiteral("M") : QStringLiteral("C");
    applyLoad({powerFill, powerNominal}, {speedFill, speedNominal}, temp, level, fault);
}

const SpeedoLoad::Scale &SpeedoOverlay::edgeScale() const
{
    return mFillBy == QLatin1String("speed") ? mSpeedScale : mPowerScale;
}

void SpeedoOverlay::setHostPolling(bool on)
{
    if (on == mHostPolling)
        return;
    mHostPolling = on;
    applyPollRule();
}

void SpeedoOverlay::setGround(const QColor &c)
{
    // Equal colours send no signal, which keeps a binding that writes the same value back from
    // running in a loop.
    if (c != mGround) {
        mGround = c;
        Q_EMIT colorsChanged();
    }
}

void SpeedoOverlay::setText(const QColor &c)
{
    if (c != mText) {
        mText = c;
        Q_EMIT colorsChanged();
    }
}

void SpeedoOverlay::setDim(const QColor &c)
{
    if (c != mDim) {
        mDim = c;
        Q_EMIT colorsChanged();
    }
}

bool SpeedoOverlay::setStyleField(QString &field, const QString &value)
{
    // The result tells the caller whether anything changed, so that setFillBy can send its second
    // signal only when needed.
    if (field == value)
        return false;
    field = value;
    Q_EMIT styleChanged();
    return true;
}

void SpeedoOverlay::setStyle(const QString &style)
{
    setStyleField(mStyle, oneOf(style, {"edge", "corners"}, "pill"));
}

void SpeedoOverlay::setEdgeSide(const QString &side)
{
    setStyleField(mEdgeSide, oneOf(side, {"left"}, "right"));
}

void SpeedoOverlay::setEdgeWidth(int width)
{
    // Out-of-range widths are pulled in, not refused: 0 becomes 2 and 100 becomes 24.
    const int w = std::clamp(width, minEdgeWidth, maxEdgeWidth);
    if (w == mEdgeWidth)
        return;
    mEdgeWidth = w;
    Q_EMIT styleChanged();
}

void SpeedoOverlay::setFillBy(const QString &by)
{
    // The edge properties follow the scale named by mFillBy but are announced by edgeChanged, so
    // styleChanged alone would leave them stale.
    if (setStyleField(mFillBy, oneOf(by, {"speed"}, "power")))
        Q_EMIT edgeChanged();
}

void SpeedoOverlay::setNight(bool night)
{
    if (night == mNight)
        return;
    mNight = night;
    Q_EMIT styleChanged();
    // The bar colours are computed from mNight when read, so their readers must be told as well.
    Q_EMIT edgeChanged();
}

void SpeedoOverlay::setCorner(int index, const QString &metricName)
{
    // The index is used unchecked and must be 0 to 3; the four corner setters pass fixed numbers.
    setStyleField(mCorners[index], oneOf(metricName, {"power", "speed", "battery", "temp"}, "none"));
}

void SpeedoOverlay::setTempSource(const QString &source)
{
    // The stored temperature is not picked again here; the new source counts from the next set of
    // values.
    setStyleField(mTempSource, oneOf(source, {"controller", "motor"}, "combined"));
}
