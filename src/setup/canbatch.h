#ifndef BRINDLOW_SETUP_CANBATCH_H
#define BRINDLOW_SETUP_CANBATCH_H

#include "config/configparam.h"
#include "protocol/datatypes.h"
#include "setup/setupfailure.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class RuxoInterface;

// Set-up changes applied to the connected controller and to the motor
// controllers behind it on its CAN bus, one controller after the other:
// input resets, default configurations, copied motor parameters, battery
// cut-offs, the bus bit rate, the motor direction and its test spin, and the
// internal IMU type. Every operation blocks its caller in nested event loops
// (the user interface stays live), uses the session's motor and app
// configurations as its working copies, and leaves the forwarding target as
// it found it, whatever the outcome. A failing controller stops a run: the
// ones before it keep the change, the ones after it are not addressed. An
// operation that can be refused says why in the `failure` its caller passes.
//
// The application reaches these through the `Utility` facade.
class CanBatch
{
    Q_DECLARE_TR_FUNCTIONS(CanBatch)

public:
    // How long each wait lasts. Tests shorten them to reach a silent
    // controller's verdict without waiting out the real time.
    struct Waits
    {
        int probeMs = 4000;    // firmware probe of the current target
        int replyMs = 4000;    // configuration read, bit-rate reply
        int terminalMs = 2000; // the IMU type line
    };
    static Waits &waits();

    // Moves every controller on the bus to the bit rate `newBaud`; false, with why
    // in `failure`, when the connected one refused it or did not answer.
    static bool canUpdateBaudAllBlocking(RuxoInterface *ruxo, int newBaud, SetupFailure *failure = nullptr);
    static QVector<int> scanCanRuxoOnly(RuxoInterface *ruxo);
    static bool checkFwCompatibility(RuxoInterface *ruxo);
    static bool isConnectedToHwRuxo(RuxoInterface *ruxo);
    static bool resetInputCan(RuxoInterface *ruxo, QVector<int> canIds, SetupFailure *failure = nullptr);
    static bool setBatteryCutCan(RuxoInterface *ruxo, QVector<int> canIds, double cutStart, double cutEnd,
                                 SetupFailure *failure = nullptr);
    static bool setBatteryCutCanFromCurrentConfig(RuxoInterface *ruxo, QVector<int> canIds, bool cautious,
                                                  SetupFailure *failure = nullptr);
    static bool setMcParamsFromCurrentConfigAllCan(RuxoInterface *ruxo, QVector<int> canIds,
                                                   QStringList params, SetupFailure *failure = nullptr);
    static bool setInvertDirection(RuxoInterface *ruxo, int canId, bool inverted,
                                   SetupFailure *failure = nullptr);
    static bool getInvertDirection(RuxoInterface *ruxo, int canId, SetupFailure *failure = nullptr);
    static QString testDirection(RuxoInterface *ruxo, int canId, double duty, int ms,
                                 SetupFailure *failure = nullptr);
    static bool restoreConfAll(RuxoInterface *ruxo, bool can, bool mc, bool app,
                               SetupFailure *failure = nullptr);
    static QString readInternalImuType(RuxoInterface *ruxo);

    // The battery settings a cut-off change derives from.
    struct Battery
    {
        int type = 0; // 0 Li-ion 3.0-4.2 V, 1 LiFePO4 2.6-3.6 V, else none known
        int cells = 0;
        bool cautious = true;
        double maxVin = 0;       // "l_max_vin", 0: no cap on the regen cut-off
        double ampHours = 0;     // "si_battery_ah", 0: the input current is left
        double inCurrentMin = 0; // "l_in_current_min"
    };
    // What a cut-off change writes, in this order; none for an unknown type.
    struct Cutoffs
    {
        QList<QPair<QString, double>> values; // the doubles the change sets
        QStringList names;                    // every name it copies
    };
    static std::optional<Cutoffs> cutoffsFor(const Battery &battery);

    // Notes that a controller's firmware is too old for a batch operation;
    // every batch operation refuses in these words.
    static void refuseFirmware(SetupFailure *failure);

    // The duty of the direction test `elapsedMs` into a run of `ms`: a
    // straight ramp from 0 that reaches `duty` at half the time and holds it.
    static double rampDuty(double duty, int elapsedMs, int ms);

private:
    using Carried = QList<QPair<QString, ConfigParam>>;

    // A fresh firmware record filled by a probe of the current target.
    static bool probe(RuxoInterface *ruxo, FW_RX_PARAMS *params);
    // Reads the motor (or app) configuration of the current target into the
    // working copy; true when it came in time.
    static bool readMotor(RuxoInterface *ruxo);
    static bool readApp(RuxoInterface *ruxo);
    static bool readMotorDefault(RuxoInterface *ruxo);
    static bool readAppDefault(RuxoInterface *ruxo);
    static bool writeMotor(RuxoInterface *ruxo);
    static bool writeApp(RuxoInterface *ruxo);

    static bool resetInputStep(RuxoInterface *ruxo, SetupFailure *failure);
    static bool copyStep(RuxoInterface *ruxo, const Carried &carried, SetupFailure *failure);
    static bool restoreStep(RuxoInterface *ruxo, bool mc, bool app, SetupFailure *failure);
};

#endif // BRINDLOW_SETUP_CANBATCH_H
