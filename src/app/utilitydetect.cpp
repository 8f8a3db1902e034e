// The Utility facade's motor detection group: forwarders to BlockingDetect.
#include "utility.h"

#include "setup/blockingdetect.h"
#include "setup/defaultsrestore.h"
#include "setup/directionread.h"

QList<double> Utility::measureRLBlocking(RuxoInterface *ruxo)
{
    return BlockingDetect::measureRLBlocking(ruxo);
}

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
    return BlockingDetect::detectAllFoc(ruxo, detect_can, max_power_loss, min_current_in, max_current_in,
                                        openloop_rpm, sl_erpm);
}

QString Utility::detectAllFocKeepingCutoffs(RuxoInterface *ruxo, QVector<int> canIds, bool detect_can,
                                            double max_power_loss, double min_current_in,
                                            double max_current_in, double openloop_rpm, double sl_erpm,
                                            bool cautious)
{
    return BlockingDetect::detectAllFocKeepingCutoffs(ruxo, canIds, detect_can, max_power_loss,
                                                      min_current_in, max_current_in, openloop_rpm, sl_erpm,
                                                      cautious);
}

QVariantMap Utility::readInvertDirection(RuxoInterface *ruxo, int canId)
{
    return DirectionRead::readInverted(ruxo, canId);
}

bool Utility::restoreConfAllKeepingCan(RuxoInterface *ruxo)
{
    return DefaultsRestore::restoreKeepingCan(ruxo);
}
