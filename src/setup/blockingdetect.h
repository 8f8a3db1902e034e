#ifndef BRINDLOW_SETUP_BLOCKINGDETECT_H
#define BRINDLOW_SETUP_BLOCKINGDETECT_H

#include "protocol/datatypes.h"
#include "setup/setupfailure.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVector>

class RuxoInterface;

// Motor measurements that wait for their answer in a nested event loop
// before they return, and the controller's whole FOC detection of every
// motor, with or without the battery cut-offs kept out of its way. Each
// addresses the controller the command layer addresses when it is called.
// The application reaches these through the `Utility` facade.
class BlockingDetect
{
    Q_DECLARE_TR_FUNCTIONS(BlockingDetect)

public:
    // How long each wait lasts. Tests shorten them to reach a silent
    // controller's verdict without waiting out the real time.
    struct Waits
    {
        int rlMs = 8000;
        int linkageMs = 12000;
        int hallMs = 25000;
        int encoderMs = 50000;
        int valuesMs = 4000;
        int configMs = 4000;
        int detectAllMs = 180000;
        int linkCheckMs = 100;
    };
    static Waits &waits();

    // The cut-off voltage both cut-offs take while detection runs.
    static constexpr double detectionCutoffVolts = 6.0;
    static constexpr int detectionAppOffMs = 180000;

    // [r (ohm), l (uH), Lq-Ld (uH)]; empty without a reply.
    static QList<double> measureRLBlocking(RuxoInterface *ruxo);
    // Wb; -1 without a reply.
    static double measureLinkageOpenloopBlocking(RuxoInterface *ruxo, double current, double erpmPerSec,
                                                 double lowDuty, double resistance, double inductance);
    // [result, table...]; [-10] without a reply.
    static QList<int> measureHallFocBlocking(RuxoInterface *ruxo, double current);
    // All zero and false without a reply.
    static ENCODER_DETECT_RES measureEncoderBlocking(RuxoInterface *ruxo, double current);
    // True when the motor slowed to `erpmTres` in time; a read without a
    // reply counts as still turning.
    static bool waitMotorStop(RuxoInterface *ruxo, double erpmTres, int timeoutMs);
    // The record's defaults without a reply.
    static MC_VALUES getMcValuesBlocking(RuxoInterface *ruxo);
    static bool getMcValuesBlocking(RuxoInterface *ruxo, MC_VALUES *values);

    // The report of the controller's own detection of all motors (fixed,
    // untranslated texts): "Success!" and one figure block per controller,
    // or the reason it failed; one that had no answer in time or was
    // cancelled stops the motors and says so, naming the controller it
    // waited for. A controller on the bus too old to report
    // its figures ends the report and is named in `failure`.
    static QString detectAllFoc(RuxoInterface *ruxo, bool detectCan, double maxPowerLoss, double minCurrentIn,
                                double maxCurrentIn, double openloopRpm, double slErpm,
                                SetupFailure *failure = nullptr);
    // The same with the battery cut-offs at 6 V on every controller while
    // it runs, then set from the battery settings (success) or put back.
    // Empty when they could not be lowered. Cut-offs left at 6 V are named
    // in `failure` ("Battery Cut-offs") over any earlier reason: the rider
    // must set them before riding.
    static QString detectAllFocKeepingCutoffs(RuxoInterface *ruxo, QVector<int> canIds, bool detectCan,
                                              double maxPowerLoss, double minCurrentIn, double maxCurrentIn,
                                              double openloopRpm, double slErpm, bool cautious,
                                              SetupFailure *failure = nullptr);

    // Ends the detection of all motors running on this session (either
    // call above): the motors are told to stop, the call returns the
    // cancelled text, and the cut-offs are put back. False when none runs.
    static bool cancelDetectAllFoc(const RuxoInterface *ruxo);
    static QString cancelledText();

    // The eight-line figure block of the configurations the session holds.
    static QString nodeReport(RuxoInterface *ruxo);

private:
    static QString notConnectedText();
    // "RUXO <id>" when the command layer forwards, else "this RUXO".
    static QString addressedName(RuxoInterface *ruxo);
    static bool readConfigs(RuxoInterface *ruxo);
    static QString addressedReport(RuxoInterface *ruxo, const QString &who, bool read);
    static QString reportCanNodes(RuxoInterface *ruxo, bool detectCan, SetupFailure *failure);
    static QStringList controllersAtDetectionCutoff(RuxoInterface *ruxo, const QVector<int> &canIds);
    // Names the controllers left at 6 V (read back) in the returned text and
    // in `failure`, over any earlier reason; empty when none is.
    static QString warnLowCutoffs(RuxoInterface *ruxo, const QVector<int> &canIds, SetupFailure *failure);
};

#endif // BRINDLOW_SETUP_BLOCKINGDETECT_H
