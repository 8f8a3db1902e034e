#ifndef BRINDLOW_VEHICLE_VEHICLERUN_H
#define BRINDLOW_VEHICLE_VEHICLERUN_H

#include "setup/vehicleprofile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class ConfigParams;
class KnownControllers;
class RuxoInterface;

// One motor controller of the vehicle: -1 the connected board, else its CAN
// id; its hardware name and UUID from its firmware answer. `answered` is
// false for one that an earlier scan of this link found and the latest did
// not (KnownControllers).
struct VehicleController
{
    int id = -1;
    QString name;
    QByteArray uuid;
    bool answered = true;
};

// The per-controller write: visits the vehicle's controllers one after the
// other, each through a CAN override of its own (CanForwarding::Scope, so a
// run inside someone else's override restores theirs), reads its
// configuration, lets a function decide what to change, writes it and waits
// for that write's own acknowledgement (ConfirmedWrite). A run stops at the
// first error; the controllers before it keep what was written.
//
// A read counts only when the reply answers the controller visited
// (Commands::replyTarget): a late reply of the previous one is not taken for
// it. While a run goes on, the session's parameter sets hold the visited
// controller's configuration; the closing re-read gives them back the one
// forwarding points at afterwards.
//
// A controller of the vehicle that no longer answers the scan is not
// visited. A run that writes says so (setUnanswered): its result names each
// such controller, so "every controller" is claimed only when every one was
// reached; the controllers that answered are written all the same.
class VehicleRun
{
    Q_DECLARE_TR_FUNCTIONS(VehicleRun)

public:
    static constexpr int readTimeoutMs = 4000;
    static constexpr int ackTimeoutMs = 4000;

    // Returns the settings to write (none: read, not written) or sets the error.
    using MotorChange =
        std::function<QList<VehicleProfile::Setting>(const VehicleController &, ConfigParams *, QString *)>;
    // Called once the write to that controller is confirmed.
    using Confirmed = std::function<void(const VehicleController &)>;
    // Changes the app configuration in place; true when it must be written.
    using AppChange = std::function<bool(const VehicleController &, ConfigParams *, QString *)>;
    // What a write left undone on a controller that did not answer: "CAN 20
    // did not answer: its speed limit was not set"; empty when there was
    // nothing to do on it.
    using Unanswered = std::function<QString(const VehicleController &)>;

    // `waitMs`: the patience of each read and of the temporary limits'
    // acknowledgement (tests shorten it). `known`: the controllers of the
    // vehicle from earlier scans, which the run keeps as members.
    explicit VehicleRun(RuxoInterface &session, int waitMs = readTimeoutMs,
                        KnownControllers *known = nullptr);

    // The vehicle's controllers: empty with no link or none found. Those
    // known from earlier scans that did not answer this one are among them,
    // with `answered` false.
    QList<VehicleController> controllers();

    // Makes the runs that write name the controllers they could not reach.
    void setUnanswered(const Unanswered &unanswered) { mUnanswered = unanswered; }
    // The lines of setUnanswered for the controllers of `vehicle` that did
    // not answer; empty when every one did.
    QString unansweredText(const QList<VehicleController> &vehicle) const;
    // Two results as one: each on a line of its own.
    static QString joined(const QString &first, const QString &second);
    // The error of a summary list that has no controller in it (no link,
    // none found, a failed read), else empty: a controller that did not
    // answer has an entry of its own with "unheard" and its "error".
    static QString listError(const QVariantList &summaries);

    QString eachController(const MotorChange &change, const Confirmed &confirmed = {});
    // The same over controllers() found before.
    QString eachController(const QList<VehicleController> &vehicle, const MotorChange &change,
                           const Confirmed &confirmed = {});
    // Reads each of `vehicle` that answered in turn and hands its
    // configuration to `read`; nothing is written, and none is named. The closing re-read follows only a
    // failed read: a run that goes on at once with eachController() ends with its own.
    using Read = std::function<void(const VehicleController &, ConfigParams *)>;
    QString readEach(const QList<VehicleController> &vehicle, const Read &read);
    QString eachAppController(const AppChange &change);
    // Writes `settings` to one controller; no closing re-read.
    QString writeSettingsTo(int id, const QList<VehicleProfile::Setting> &settings);
    // Every controller's summary (nothing written), or [{"error": text}];
    // "driveShare" is the rider's share before a ride mode scaled it. A
    // controller that did not answer is {"id", "error", "unheard": true}.
    QVariantList controllersOnBus();

    // Reads the configuration of the controller forwarding points at now;
    // true when that controller answered in time.
    bool readMcconf();
    bool readAppconf();
    void rereadMcconf() { readMcconf(); }
    // Waits for an acknowledgement of exactly this text.
    bool waitAck(const QString &ackType);

    static QString notConnectedText() { return tr("Not connected to a controller"); }
    static QString noControllerText()
    {
        return tr("No controller answered: the board connected is not one, and none is on its CAN bus");
    }
    // "this controller" / "CAN %1", and with a capital for a sentence start.
    static QString nameOf(int id);
    static QString capitalNameOf(int id);
    // "CAN 20 did not answer".
    static QString didNotAnswerText(int id);

    RuxoInterface &session() { return mSession; }

private:
    bool readConfig(bool motor);
    // A run over the motor configurations; once every controller is visited
    // a read goes on at once with a write, which reads again
    // (`closingRead`). The result names those that did not answer where the
    // run says how (setUnanswered).
    QString visit(const QList<VehicleController> &vehicle, const MotorChange &change,
                  const Confirmed &confirmed, bool closingRead);

    RuxoInterface &mSession;
    int mWaitMs;
    KnownControllers *mKnown;
    Unanswered mUnanswered;
};

#endif // BRINDLOW_VEHICLE_VEHICLERUN_H
