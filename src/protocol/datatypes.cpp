/*
 * Computes the records' derived values, registers their types and holds the hub check. The
 * calculations use the record's own fields, while the time stamp methods also read the system
 * clock. ping() goes through one Pinger shared by the whole program, which setPinger() replaces.
 */
#include "datatypes.h"

#include <QDateTime>
#include <QTime>

QString SETUP_VALUES::uptimeString() const
{
    // An uptime of 90,061,000 ms (25 h 1 min 1 s) leaves 3,661,000 ms after the modulo and gives
    // "01:01:01".
    return QTime(0, 0, 0)
        .addMSecs(int(uptime_ms % (24u * 3600u * 1000u)))
        .toString(QStringLiteral("hh:mm:ss"));
}

double STAT_VALUES::efficiency() const
{
    // 600 s at 5 m/s make 3 km; at 180 W that is 30 Wh, so 10 Wh/km.
    const double kilometres = count_time * speed_avg / 1000.0;
    if (kilometres == 0.0)
        return 0.0;
    return energy() / kilometres;
}

void BMS_VALUES::updateTimeStamp()
{
    timeStampMs = QDateTime::currentMSecsSinceEpoch();
}

double BMS_VALUES::age() const
{
    if (timeStampMs < 1)
        return -1.0;
    return double(QDateTime::currentMSecsSinceEpoch() - timeStampMs) / 1000.0;
}

QString FW_RX_PARAMS::hwTypeStr() const
{
    switch (hwType) {
    case HW_TYPE_RUXO:
        return QStringLiteral("RUXO");
    case HW_TYPE_RUXO_BMS:
        return QStringLiteral("RUXO BMS");
    case HW_TYPE_CUSTOM_MODULE:
        return QStringLiteral("Custom Module");
    }
    // Reached by numbers cast to HW_TYPE that match no enumerator.
    return QStringLiteral("Unknown Hardware");
}

namespace {
TCP_HUB_DEVICE::Pinger &hubPinger()
{
    // Created at first use, so a caller during static initialisation finds it ready.
    static TCP_HUB_DEVICE::Pinger pinger;
    return pinger;
}
} // namespace

void TCP_HUB_DEVICE::setPinger(Pinger pinger)
{
    hubPinger() = std::move(pinger);
}

QString TCP_HUB_DEVICE::uuid() const
{
    return QStringLiteral("%1:%2:%3").arg(server).arg(port).arg(id);
}

bool TCP_HUB_DEVICE::ping() const
{
    const Pinger &pinger = hubPinger();
    // Calling an empty std::function would throw, hence the test.
    return pinger ? pinger(server, port, id) : false;
}

void registerValueRecordMetaTypes()
{
    qRegisterMetaType<MC_VALUES>("MC_VALUES");
    qRegisterMetaType<SETUP_VALUES>("SETUP_VALUES");
    qRegisterMetaType<IMU_VALUES>("IMU_VALUES");
    qRegisterMetaType<STAT_VALUES>("STAT_VALUES");
    qRegisterMetaType<BMS_VALUES>("BMS_VALUES");
    qRegisterMetaType<IO_BOARD_VALUES>("IO_BOARD_VALUES");
    qRegisterMetaType<PSW_STATUS>("PSW_STATUS");
    qRegisterMetaType<FW_RX_PARAMS>("FW_RX_PARAMS");
    qRegisterMetaType<LOG_HEADER>("LOG_HEADER");
    qRegisterMetaType<GNSS_DATA>("GNSS_DATA");
    qRegisterMetaType<LISP_STATS>("LISP_STATS");
    qRegisterMetaType<FILE_LIST_ENTRY>("FILE_LIST_ENTRY");
    qRegisterMetaType<ENCODER_DETECT_RES>("ENCODER_DETECT_RES");
    qRegisterMetaType<bldc_detect>("bldc_detect");
    qRegisterMetaType<MCCONF_TEMP>("MCCONF_TEMP");
    qRegisterMetaType<TCP_HUB_DEVICE>("TCP_HUB_DEVICE");
    qRegisterMetaType<LOG_DATA>("LOG_DATA");
    qRegisterMetaType<VSerialInfo_t>("VSerialInfo_t");
    qRegisterMetaType<mc_fault_code>("mc_fault_code");
    qRegisterMetaType<HW_TYPE>("HW_TYPE");
}
