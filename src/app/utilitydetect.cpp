// The Utility facade's motor detection group: forwarders to BlockingDetect.
#include "utility.h"

#include "setup/blockingdetect.h"
#include "setup/defaultsrestore.h"
#include "setup/directionread.h"

// The measurements from here to getMcValuesBlocking collect no SetupFailure and show no dialog, so
// a caller has only the returned value to judge by.
QList<double> Utility::measureRLBlocking(RuxoInterface *ruxo)
{
    return BlockingDetect::measureRLBlocking(ruxo);
}

// Five doubles in a row are told apart by position alone, so any change of order must be made in
// the header and in BlockingDetect too.
double Utility::measureLinkageOpenloopBlocking(RuxoInterface *ruxo, double current, double erpm_per_sec,
                                               double low_duty, double resistance, double inductance)
{
    return BlockingDetect::measureLinkageOpenloopBlocking(ruxo, current, erpm_per_sec, low_duty, resistance,
                                                          inductance);
}

QList<int> Utility::measureHallFocBlocking(RuxoInterface *ruxo, double current)
{
    return BlockingDetect::measureHallFocBlocking(ruxo, current);
}

ENCODER_DETECT_RES Utility::measureEncoderBlocking(RuxoInterface *ruxo, double current)
{
    return BlockingDetect::measureEncoderBlocking(ruxo, current);
}

bool Utility::waitMotorStop(RuxoInterface *ruxo, double erpmTres, int timeoutMs)
{
    return BlockingDetect::waitMotorStop(ruxo, erpmTres, timeoutMs);
}

MC_VALUES Utility::getMcValuesBlocking(RuxoInterface *ruxo)
{
    return BlockingDetect::getMcValuesBlocking(ruxo);
}

QString Utility::detectAllFoc(RuxoInterface *ruxo, bool detect_can, double max_power_loss,
                              double min_current_in, double max_current_in, double openloop_rpm,
                              double sl_erpm)
{
    SetupFailure failure;
    // The report and the failure are separate results: the report goes back to the caller even
    // when the failure brings up a dialog.
    const QString report = BlockingDetect::detectAllFoc(ruxo, detect_can, max_power_loss, min_current_in,
                                                        max_current_in, openloop_rpm, sl_erpm, &failure);
    showSetupFailure(ruxo, failure);
    return report;
}

// Works like detectAllFoc but also passes on the controllers' canIds and the cautious flag, which
// that call does not take.
QString Utility::detectAllFocKeepingCutoffs(RuxoInterface *ruxo, QVector<int> canIds, bool detect_can,
                                            double max_power_loss, double min_current_in,
                                            double max_current_in, double openloop_rpm, double sl_erpm,
                                            bool cautious)
{
    SetupFailure failure;
    const QString report =
        BlockingDetect::detectAllFocKeepingCutoffs(ruxo, canIds, detect_can, max_power_loss, min_current_in,
                                                   max_current_in, openloop_rpm, sl_erpm, cautious, &failure);
    showSetupFailure(ruxo, failure);
    return report;
}

// Meant to be called while a detection call above is still waiting, so it can't rely on that
// call's local failure; its own bool is the only answer.
bool Utility::cancelDetectAllFoc(RuxoInterface *ruxo)
{
    return BlockingDetect::cancelDetectAllFoc(ruxo);
}

// The map is returned even after a failure has been shown, so callers should look at "ok" before
// using "inverted".
QVariantMap Utility::readInvertDirection(RuxoInterface *ruxo, int canId)
{
    SetupFailure failure;
    const QVariantMap read = DirectionRead::readInverted(ruxo, canId, &failure);
    showSetupFailure(ruxo, failure);
    return read;
}

// Goes to DefaultsRestore rather than CanBatch, which restoreConfAll uses, and takes no flags to
// choose what is restored.
bool Utility::restoreConfAllKeepingCan(RuxoInterface *ruxo)
{
    SetupFailure failure;
    const bool ok = DefaultsRestore::restoreKeepingCan(ruxo, &failure);
    showSetupFailure(ruxo, failure);
    return ok;
}
