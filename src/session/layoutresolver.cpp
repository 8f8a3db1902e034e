/*
 * Brings the loaded parameter sets back in line with a controller whose layout differs, and words
 * the messages around it. resolve() turns a signature into a folder, lets the ParameterSetLoader
 * replace its sets from there, and then copies the surviving values of the opposite configuration
 * back in. The other two methods leave the sets alone: one names the configuration that failed,
 * the other reads limits from the motor set and gathers warnings into one dialog. The loader is
 * borrowed through a plain pointer and is not deleted here.
 */
#include "layoutresolver.h"

#include "config/configparams.h"
#include "config/configpaths.h"
#include "session/parametersetloader.h"
#include "session/sessionlog.h"

#include <QtMath>

namespace {

// Blocks a set's signals for a scope and restores what it was.
class SignalBlock
{
public:
    // blockSignals() returns the earlier state, so an object that was already blocked stays
    // blocked when the scope ends.
    explicit SignalBlock(QObject *object)
        : mObject(object)
        , mWasBlocked(object->blockSignals(true))
    {
    }
    ~SignalBlock() { mObject->blockSignals(mWasBlocked); }

private:
    QObject *mObject;
    bool mWasBlocked;
};

} // namespace

LayoutResolver::LayoutResolver(ParameterSetLoader *sets, QObject *parent)
    : QObject(parent)
    , mSets(sets)
{
}

void LayoutResolver::resolve(bool isMc, unsigned int signature)
{
    // The set on the opposite side of the reported signature; its own signature goes into the
    // folder lookup too, and its values are the ones carried over.
    ConfigParams *other = isMc ? mSets->appConfig() : mSets->mcConfig();
    const QString kind = isMc ? QStringLiteral("mcconf") : QStringLiteral("appconf");
    const QString folder = ConfigPaths::configDirForSignature(isMc, signature, other->getSignature());
    if (folder.isEmpty()) {
        qCWarning(lcSession) << "No parameter set with" << kind << "signature" << signature;
        return;
    }
    qCDebug(lcSession) << "Loading parameter set" << folder << "for" << kind << "signature" << signature;

    // This copy has to be taken before the load, because configLoadDir() replaces the contents of
    // the very object `other` points to.
    ConfigParams previous;
    previous = *other;
    {
        // Both sets stay silent until the old values are back. The loader itself is not blocked,
        // so a slot directly connected to setsReplaced() runs before the values are restored.
        SignalBlock mcBlock(mSets->mcConfig());
        SignalBlock appBlock(mSets->appConfig());
        mSets->configLoadDir(folder);

        // Keep the other configuration's values wherever name and type agree.
        const QStringList reloaded = other->getSerializeOrder();
        // Parameters found only in the new folder keep the value loaded from it, and those that
        // vanished are dropped.
        for (const QString &name : previous.getSerializeOrder()) {
            if (!reloaded.contains(name) || !previous.hasParam(name) || !other->hasParam(name))
                continue;
            const ConfigParam old = previous.getParamCopy(name);
            // A parameter whose type changed, say from integer to double, keeps the newly loaded
            // value, as the old one would not fit its description.
            if (old.type == other->getParamCopy(name).type)
                other->updateParamFromOther(name, old, nullptr);
        }
    }
    Q_EMIT statusMessage(tr("Using parameter set %1 for this device's configuration").arg(folder), true);
}

void LayoutResolver::reportDeserializeFailure(bool isMc, bool isApp)
{
    // isMc wins when both flags are set.
    const QString kind = isMc    ? QStringLiteral("motor")
                         : isApp ? QStringLiteral("app")
                                 : QStringLiteral("unknown");
    Q_EMIT messageDialog(QStringLiteral("Deserializing ") + kind + QStringLiteral(" configuration failed"),
                         QStringLiteral("Could not deserialize ") + kind +
                             QStringLiteral(" configuration. You probably need to update the RUXO firmware, "
                                            "as a new iteration of the test version has been made."),
                         false, false);
}

void LayoutResolver::checkWrittenConfiguration(bool checkSet)
{
    if (!checkSet)
        return;
    ConfigParams *mc = mSets->mcConfig();
    QString text;
    // The break goes in only between two parts, so a lone warning starts without one and an empty
    // text means that nothing was found.
    const auto append = [&text](const QString &part) {
        if (!text.isEmpty())
            text += QStringLiteral("<br><br>");
        text += part;
    };

    const double absMax = mc->getParamDouble(QStringLiteral("l_abs_current_max"));
    // Warns when less than 30 % headroom is left: a motor current of 60 A needs 78 A, so a maximum
    // of 75 warns and 80 does not. The braking limit is negative, hence qAbs().
    if (mc->getParamDouble(QStringLiteral("l_current_max")) * 1.3 > absMax ||
        qAbs(mc->getParamDouble(QStringLiteral("l_current_min"))) * 1.3 > absMax) {
        append(tr(
            "<b>Current Checks</b><br>The absolute maximum current is set close to the maximum motor "
            "current. "
            "This can cause overcurrent faults and stop the motor when requesting high currents. Please "
            "check "
            "your configuration and make sure that it is correct. It is recommended to set the absolute "
            "maximum current to around 1.5 times the motor current (or braking current if it is higher)."));
    }
    if (mc->getParamBool(QStringLiteral("l_slow_abs_current"))) {
        append(tr(
            "<b>Limit Checks</b><br>Slow ABS Current Limit is set. This should generally not be done as it "
            "greatly increases the chance of permanently damaging the motor controller. Only change this "
            "setting if you know exactly what you are doing! In general ABS overcurrent faults indicate that "
            "something is wrong with the configuration or that the setup is pushed beyond reasonable "
            "limits."));
    }
    // The presence test comes first so that a set without this parameter is not asked for its
    // value.
    if (mc->hasParam(QStringLiteral("foc_overmod_factor")) &&
        mc->getParamDouble(QStringLiteral("foc_overmod_factor")) >= 1.16) {
        append(
            tr("<b>Overmodulation Check</b><br>The FOC overmodulation factor is set to more than 1.15, which "
               "causes high distortion for minimal gain. It is best to leave it at 1.15 or less, which is "
               "similar to BLDC commutation."));
    }
    if (!text.isEmpty())
        Q_EMIT messageDialog(tr("Potential Configuration Issues"), text, false, true);
}
