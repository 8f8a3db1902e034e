/*
 * Asks the controllers one by one and grows the report as they answer. start() queues next(),
 * which lists the vehicle once, hands one controller to askOne() and queues itself again until
 * none is left; finish() ends each round that got running. The questions wait in nested event
 * loops, so cancel() or a link change can run in the middle of one. Both advance mRound, and code
 * that has waited compares it with its own copy and returns if they differ.
 */
#include "healthcheck.h"

#include "vehicle/controllerhealth.h"
#include "vehicle/healthwords.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehiclelog.h"

#include "session/ruxointerface.h"

#include <QTimer>

#include <algorithm>

HealthCheck::HealthCheck(RuxoInterface *session, Vehicle *vehicle, ControllerHealth *health, QObject *parent)
    : QObject(parent)
    , mSession(session)
    , mVehicle(vehicle)
    , mHealth(health)
{
    if (session)
        connect(session, &RuxoInterface::portConnectedChanged, this, &HealthCheck::linkChanged);
}

// The signal alone clears nothing: while the session's counter equals the one start() noted, the
// report stays.
void HealthCheck::linkChanged()
{
    // What was heard over a link that closed says nothing of the next one's.
    if (!mSession || mSession->connectionCounter() == mConnection)
        return;
    if (mReport.isEmpty() && !mRunning)
        return;
    mReport.clear();
    mComplete = false;
    if (!mRunning) {
        Q_EMIT reportChanged();
        return;
    }
    // ControllerHealth::cancel() only tells the waiting loop to quit, so askOne() resumes after
    // finish() has run. The advanced round makes it return without adding an entry to the cleared
    // report.
    ++mRound;
    if (mHealth)
        mHealth->cancel();
    finish(false, tr("Not connected"));
}

QString HealthCheck::nameOf(int canId)
{
    return canId < 0 ? tr("This controller") : tr("CAN %1").arg(canId);
}

int HealthCheck::unheard() const
{
    return int(std::count_if(mReport.cbegin(), mReport.cend(), [](const QVariant &entry) {
        return entry.toMap().value(QStringLiteral("unheard")).toBool();
    }));
}

QString HealthCheck::summary() const
{
    if (mReport.isEmpty())
        return QString();
    const int unheard = this->unheard();
    // An entry without "active", as for a controller not heard, is not counted as faulted.
    int faulted = 0;
    for (const QVariant &entry : mReport)
        faulted += entry.toMap().value(QStringLiteral("active")).toString().isEmpty() ? 0 : 1;
    // The order of these tests matters: an unfinished round comes first, then silence, then
    // faults. With one silent and one faulted controller of three, the line speaks of the silent
    // one.
    if (!mComplete && !mRunning)
        return tr("Cancelled before every controller was asked.");
    if (unheard > 0)
        return tr("%1 of %2 controllers did not answer: their health is not known.")
            .arg(unheard)
            .arg(mReport.size());
    if (faulted > 0)
        return tr("%1 of %2 controllers are faulted now.").arg(faulted).arg(mReport.size());
    return tr("Every controller answered; none is faulted now.");
}

void HealthCheck::start()
{
    if (mRunning)
        return;
    // A queued step left from a cancelled round still carries the old number and does nothing when
    // it fires.
    ++mRound;
    mReport.clear();
    mQueue.clear();
    mListed = false;
    mComplete = false;
    if (!mSession || !mSession->isPortConnected()) {
        // Nothing from an earlier link stays on show.
        Q_EMIT reportChanged();
        // A start without a link still reports finished(), though running never became true.
        Q_EMIT finished(false, tr("Not connected"));
        return;
    }
    mRunning = true;
    mConnection = mSession->connectionCounter();
    Q_EMIT reportChanged();
    Q_EMIT runningChanged();
    // The first question waits for the next turn, so the page shows first.
    const quint64 round = mRound;
    QTimer::singleShot(0, this, [this, round] {
        if (round == mRound)
            next();
    });
}

void HealthCheck::cancel()
{
    if (!mRunning)
        return;
    // Advanced before the question is cut short, so its missing answer is not recorded as a silent
    // controller. Unlike a link change, this keeps mReport.
    ++mRound;
    if (mHealth)
        mHealth->cancel();
    finish(false, tr("Cancelled"));
}

void HealthCheck::next()
{
    // The pointers turn null when their objects are destroyed, which ends the round just as a
    // closed port does.
    if (!mSession || !mSession->isPortConnected() || !mVehicle || !mHealth) {
        finish(false, tr("Not connected"));
        return;
    }
    const quint64 round = mRound;
    // A flag rather than a test for an empty queue, because an empty queue after the listing means
    // the round is done.
    if (!mListed) {
        // Blocks while the bus is asked who is on it.
        const QList<VehicleController> vehicle = mVehicle->controllers();
        // The list goes into mQueue only after this check, so an ended round cannot fill the queue
        // of a newer one.
        if (round != mRound)
            return;
        mListed = true;
        mQueue = vehicle;
    }
    if (mQueue.isEmpty()) {
        finish(true, QString());
        return;
    }
    const VehicleController controller = mQueue.takeFirst();
    if (controller.answered)
        setAsking(nameOf(controller.id));
    askOne(controller);
    if (round != mRound)
        return; // cancelled or restarted meanwhile
    QTimer::singleShot(0, this, [this, round] {
        if (round == mRound)
            next();
    });
}

void HealthCheck::askOne(const VehicleController &controller)
{
    const quint64 round = mRound;
    const int canId = controller.id;
    const QString name = nameOf(canId);
    // One that did not answer the scan is not kept waiting for.
    const std::optional<QString> faults =
        controller.answered ? mHealth->faultsAnswer(canId) : std::optional<QString>();
    // A cancelled question also comes back as nothing, so this check must come before nothing is
    // taken to mean silence.
    if (round != mRound)
        return;
    QVariantMap entry{{QStringLiteral("name"), name}};
    if (!faults) {
        qCDebug(lcVehicle) << "Health: controller" << canId << "printed no faults list";
        entry.insert(QStringLiteral("error"), tr("%1 did not answer").arg(name));
        entry.insert(QStringLiteral("unheard"), true);
    } else {
        const QVariantMap parsed = HealthWords::parseFaults(*faults);
        // A second wait, made only once the faults have arrived. If the round ends during it,
        // those faults are dropped too, and no half-filled entry is added.
        const QVariantMap throttle = mHealth->throttleStatusOf(canId);
        if (round != mRound)
            return;
        entry.insert(QStringLiteral("active"), parsed.value(QStringLiteral("active")));
        entry.insert(QStringLiteral("faults"), parsed.value(QStringLiteral("faults")));
        entry.insert(QStringLiteral("throttle"), throttle);
    }
    mReport.append(entry);
    Q_EMIT reportChanged();
}

void HealthCheck::finish(bool ok, const QString &why)
{
    // The state is settled before the first signal, so slots reading running or summary see an
    // ended round. finished() comes last, when a slot may start the next one.
    mQueue.clear();
    mRunning = false;
    mComplete = ok;
    Q_EMIT reportChanged(); // the summary follows
    setAsking(QString());
    Q_EMIT runningChanged();
    Q_EMIT finished(ok, why);
}

void HealthCheck::setAsking(const QString &name)
{
    if (name == mAsking)
        return;
    mAsking = name;
    Q_EMIT askingChanged();
}
