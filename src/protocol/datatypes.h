/*
 * Declares records that are plain data with a few derived values computed on request. The gadgets
 * list their fields as properties for QML, compare field by field through a defaulted operator==,
 * and are declared to the meta-type system at the end. The crash and backup structs have none of
 * these and serve C++ code alone. A new gadget field needs a default and, to be seen in QML, its
 * own Q_PROPERTY line; a new gadget also needs its meta-type declaration and registration.
 */
#ifndef BRINDLOW_PROTOCOL_DATATYPES_H
#define BRINDLOW_PROTOCOL_DATATYPES_H

// The value records in which decoded controller replies, and a few other small
// sets of values, travel through the application. Gadgets are exposed to QML
// by property name and copied into signal arguments; every field has a
// default, so a record decoded from a short reply of older firmware holds
// defaults where the reply ended.

#include "faultcodes.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

#include <array>
#include <functional>

// The fixed int base lets any received number be cast to this type, even one without an
// enumerator: 7 is kept as 7 and hwTypeStr() calls it "Unknown Hardware". The enumerators count up
// from 0, so inserting one in the middle would renumber those after it, and with them the hwType
// that QML sees.
typedef enum : int {
    HW_TYPE_RUXO = 0,
    HW_TYPE_RUXO_BMS,
    HW_TYPE_CUSTOM_MODULE,
} HW_TYPE;

// One sample of a motor controller's values, also held whole in each LOG_DATA row. MEMBER
// properties read and write the fields directly; a gadget has no signals, so a QML binding does
// not learn of a changed field until the whole record is assigned anew.
struct MC_VALUES
{
    Q_GADGET
    Q_PROPERTY(double v_in MEMBER v_in)
    Q_PROPERTY(double temp_mos MEMBER temp_mos)
    Q_PROPERTY(double temp_mos_1 MEMBER temp_mos_1)
    Q_PROPERTY(double temp_mos_2 MEMBER temp_mos_2)
    Q_PROPERTY(double temp_mos_3 MEMBER temp_mos_3)
    Q_PROPERTY(double temp_motor MEMBER temp_motor)
    Q_PROPERTY(double current_motor MEMBER current_motor)
    Q_PROPERTY(double current_in MEMBER current_in)
    Q_PROPERTY(double id MEMBER id)
    Q_PROPERTY(double iq MEMBER iq)
    Q_PROPERTY(double rpm MEMBER rpm)
    Q_PROPERTY(double duty_now MEMBER duty_now)
    Q_PROPERTY(double amp_hours MEMBER amp_hours)
    Q_PROPERTY(double amp_hours_charged MEMBER amp_hours_charged)
    Q_PROPERTY(double watt_hours MEMBER watt_hours)
    Q_PROPERTY(double watt_hours_charged MEMBER watt_hours_charged)
    Q_PROPERTY(int tachometer MEMBER tachometer)
    Q_PROPERTY(int tachometer_abs MEMBER tachometer_abs)
    Q_PROPERTY(double position MEMBER position)
    Q_PROPERTY(int fault_code READ faultCode WRITE setFaultCode)
    Q_PROPERTY(int ruxo_id MEMBER ruxo_id)
    Q_PROPERTY(QString fault_str MEMBER fault_str)
    Q_PROPERTY(double vd MEMBER vd)
    Q_PROPERTY(double vq MEMBER vq)
    Q_PROPERTY(bool has_timeout MEMBER has_timeout)
    Q_PROPERTY(bool kill_sw_active MEMBER kill_sw_active)
    Q_PROPERTY(double pas_cadence MEMBER pas_cadence)
    Q_PROPERTY(double pas_torque MEMBER pas_torque)
    Q_PROPERTY(double pas_rider_power MEMBER pas_rider_power)
    Q_PROPERTY(double pas_assist_power MEMBER pas_assist_power)
    Q_PROPERTY(double pas_output MEMBER pas_output)
    Q_PROPERTY(int pas_flags MEMBER pas_flags)
    Q_PROPERTY(bool bms_cold_known MEMBER bms_cold_known)
    Q_PROPERTY(double bms_temp_cell_min MEMBER bms_temp_cell_min)
    Q_PROPERTY(double bms_cold_regen_scale MEMBER bms_cold_regen_scale)

public:
    // Hands the enumeration out as a plain int, the type of the fault_code property, so that QML
    // can compare it with numbers.
    int faultCode() const { return fault_code; }
    // Casts without a range check, so the caller answers for the number. fault_str is not touched
    // and has to be set along with it.
    void setFaultCode(int code) { fault_code = mc_fault_code(code); }
    // Compares all fields, doubles exactly: a difference in the last bit makes two samples
    // unequal, and a NaN makes a sample unequal even to itself. A field added later takes part
    // without a change here.
    bool operator==(const MC_VALUES &) const = default;

    double v_in = 0;
    double temp_mos = 0;
    double temp_mos_1 = 0;
    double temp_mos_2 = 0;
    double temp_mos_3 = 0;
    double temp_motor = 0;
    double current_motor = 0;
    double current_in = 0;
    double id = 0;
    double iq = 0;
    double rpm = 0;
    double duty_now = 0;
    double amp_hours = 0;
    double amp_hours_charged = 0;
    double watt_hours = 0;
    double watt_hours_charged = 0;
    // Whole counts here, whereas SETUP_VALUES holds its tachometer fields as doubles.
    int tachometer = 0;
    int tachometer_abs = 0;
    double position = 0;
    mc_fault_code fault_code = FAULT_CODE_NONE;
    int ruxo_id = 0;
    // Text that goes with fault_code; nothing in the record derives one from the other, so both
    // must be filled.
    QString fault_str;
    double vd = 0;
    double vq = 0;
    bool has_timeout = false;
    bool kill_sw_active = false;
    double pas_cadence = 0;
    double pas_torque = 0;
    double pas_rider_power = 0;
    double pas_assist_power = 0;
    double pas_output = 0;
    int pas_flags = 0;
    bool bms_cold_known = false;
    // Far below any real temperature, so a reply that ended before this field cannot pass for a
    // measured one, as a default of 0 could.
    double bms_temp_cell_min = -1000;
    // 1 is the neutral factor: where the reply did not carry the field, multiplying by it changes
    // nothing.
    double bms_cold_regen_scale = 1;
};

// Resembles MC_VALUES in many fields, but the two are separate types with no conversion between
// them, and a field added to one does not appear in the other.
struct SETUP_VALUES
{
    Q_GADGET
    Q_PROPERTY(double temp_mos MEMBER temp_mos)
    Q_PROPERTY(double temp_motor MEMBER temp_motor)
    Q_PROPERTY(double current_motor MEMBER current_motor)
    Q_PROPERTY(double current_in MEMBER current_in)
    Q_PROPERTY(double duty_now MEMBER duty_now)
    Q_PROPERTY(double rpm MEMBER rpm)
    Q_PROPERTY(double speed MEMBER speed)
    Q_PROPERTY(double v_in MEMBER v_in)
    Q_PROPERTY(double battery_level MEMBER battery_level)
    Q_PROPERTY(double amp_hours MEMBER amp_hours)
    Q_PROPERTY(double amp_hours_charged MEMBER amp_hours_charged)
    Q_PROPERTY(double watt_hours MEMBER watt_hours)
    Q_PROPERTY(double watt_hours_charged MEMBER watt_hours_charged)
    Q_PROPERTY(double tachometer MEMBER tachometer)
    Q_PROPERTY(double tachometer_abs MEMBER tachometer_abs)
    Q_PROPERTY(double position MEMBER position)
    Q_PROPERTY(int fault_code READ faultCode WRITE setFaultCode)
    Q_PROPERTY(int ruxo_id MEMBER ruxo_id)
    Q_PROPERTY(int num_ruxos MEMBER num_ruxos)
    Q_PROPERTY(double battery_wh MEMBER battery_wh)
    Q_PROPERTY(QString fault_str MEMBER fault_str)
    Q_PROPERTY(uint odometer MEMBER odometer)
    Q_PROPERTY(uint uptime_ms MEMBER uptime_ms)

public:
    int faultCode() const { return fault_code; }
    // As in MC_VALUES, the number is not checked and fault_str stays as it was.
    void setFaultCode(int code) { fault_code = mc_fault_code(code); }
    // The uptime as a time of day "hh:mm:ss"; wraps every 24 hours.
    Q_INVOKABLE QString uptimeString() const;
    bool operator==(const SETUP_VALUES &) const = default;

    double temp_mos = 0;
    double temp_motor = 0;
    double current_motor = 0;
    double current_in = 0;
    double duty_now = 0;
    double rpm = 0;
    double speed = 0;
    double v_in = 0;
    double battery_level = 0;
    double amp_hours = 0;
    double amp_hours_charged = 0;
    double watt_hours = 0;
    double watt_hours_charged = 0;
    double tachometer = 0;
    double tachometer_abs = 0;
    double position = 0;
    mc_fault_code fault_code = FAULT_CODE_NONE;
    int ruxo_id = 0;
    int num_ruxos = 0;
    double battery_wh = 0;
    QString fault_str;
    uint odometer = 0;
    // 32 bits of milliseconds last about 49.7 days. The largest value, 4,294,967,295, shows as
    // "17:02:47" in uptimeString(), and the count then starts again at "00:00:00", so the string
    // can jump at other times than midnight.
    uint uptime_ms = 0;
};

// One set of orientation and sensor values; LOG_DATA holds a copy of it beside the motor and setup
// values.
struct IMU_VALUES
{
    Q_GADGET
    Q_PROPERTY(double roll MEMBER roll)
    Q_PROPERTY(double pitch MEMBER pitch)
    Q_PROPERTY(double yaw MEMBER yaw)
    Q_PROPERTY(double accX MEMBER accX)
    Q_PROPERTY(double accY MEMBER accY)
    Q_PROPERTY(double accZ MEMBER accZ)
    Q_PROPERTY(double gyroX MEMBER gyroX)
    Q_PROPERTY(double gyroY MEMBER gyroY)
    Q_PROPERTY(double gyroZ MEMBER gyroZ)
    Q_PROPERTY(double magX MEMBER magX)
    Q_PROPERTY(double magY MEMBER magY)
    Q_PROPERTY(double magZ MEMBER magZ)
    Q_PROPERTY(double q0 MEMBER q0)
    Q_PROPERTY(double q1 MEMBER q1)
    Q_PROPERTY(double q2 MEMBER q2)
    Q_PROPERTY(double q3 MEMBER q3)
    Q_PROPERTY(int ruxo_id MEMBER ruxo_id)

public:
    bool operator==(const IMU_VALUES &) const = default;

    double roll = 0;
    double pitch = 0;
    double yaw = 0;
    double accX = 0;
    double accY = 0;
    double accZ = 0;
    double gyroX = 0;
    double gyroY = 0;
    double gyroZ = 0;
    double magX = 0;
    double magY = 0;
    double magZ = 0;
    // The one default in this record that is not 0, so a record filled with zeroes is not equal to
    // a fresh one.
    double q0 = 1;
    double q1 = 0;
    double q2 = 0;
    double q3 = 0;
    int ruxo_id = 0;
};

// Averages and maxima over a counted time. The totals are worked out from them at each call and
// not stored, so they follow the fields at once. With count_time 1800, speed_avg 5 and power_avg
// 200, distance() gives 9000 m, energy() 100 Wh and efficiency() about 11.1 Wh/km.
struct STAT_VALUES
{
    Q_GADGET
    Q_PROPERTY(double speed_avg MEMBER speed_avg)
    Q_PROPERTY(double speed_max MEMBER speed_max)
    Q_PROPERTY(double power_avg MEMBER power_avg)
    Q_PROPERTY(double power_max MEMBER power_max)
    Q_PROPERTY(double temp_motor_avg MEMBER temp_motor_avg)
    Q_PROPERTY(double temp_motor_max MEMBER temp_motor_max)
    Q_PROPERTY(double temp_mos_avg MEMBER temp_mos_avg)
    Q_PROPERTY(double temp_mos_max MEMBER temp_mos_max)
    Q_PROPERTY(double current_avg MEMBER current_avg)
    Q_PROPERTY(double current_max MEMBER current_max)
    Q_PROPERTY(double count_time MEMBER count_time)

public:
    // Metres covered over the counted time.
    Q_INVOKABLE double distance() const { return count_time * speed_avg; }
    // Watt-hours over the counted time.
    Q_INVOKABLE double energy() const { return power_avg * count_time / 60.0 / 60.0; }
    // Ampere-hours over the counted time.
    Q_INVOKABLE double ah() const { return current_avg * count_time / 60.0 / 60.0; }
    // Watt-hours per kilometre; 0 while no distance has been covered.
    Q_INVOKABLE double efficiency() const;
    // Covers the stored fields alone; the totals follow from them, so equal records give equal
    // totals.
    bool operator==(const STAT_VALUES &) const = default;

    // In metres per second, as distance() multiplies it by seconds to get metres. A value in km/h
    // would make the distance 3.6 times too large.
    double speed_avg = 0;
    double speed_max = 0;
    // In watts: multiplied by seconds and divided by 60 twice, it becomes watt-hours.
    double power_avg = 0;
    double power_max = 0;
    double temp_motor_avg = 0;
    double temp_motor_max = 0;
    double temp_mos_avg = 0;
    double temp_mos_max = 0;
    // In amperes, converted to ampere-hours by ah() in the same way.
    double current_avg = 0;
    double current_max = 0;
    // In seconds. While it is 0 the totals are 0 too, and efficiency() returns 0 before it would
    // divide.
    double count_time = 0;
};

// A battery's state with lists for its cells and temperature sensors. Whoever fills the record
// calls updateTimeStamp(), since neither construction nor setting a field stamps it.
struct BMS_VALUES
{
    Q_GADGET
    Q_PROPERTY(double v_tot MEMBER v_tot)
    Q_PROPERTY(double v_charge MEMBER v_charge)
    Q_PROPERTY(double i_in MEMBER i_in)
    Q_PROPERTY(double i_in_ic MEMBER i_in_ic)
    Q_PROPERTY(double ah_cnt MEMBER ah_cnt)
    Q_PROPERTY(double wh_cnt MEMBER wh_cnt)
    Q_PROPERTY(QList<double> v_cells MEMBER v_cells)
    Q_PROPERTY(QList<double> temps MEMBER temps)
    Q_PROPERTY(QList<bool> is_balancing MEMBER is_balancing)
    Q_PROPERTY(double temp_ic MEMBER temp_ic)
    Q_PROPERTY(double humidity MEMBER humidity)
    Q_PROPERTY(double pressure MEMBER pressure)
    Q_PROPERTY(double temp_hum_sensor MEMBER temp_hum_sensor)
    Q_PROPERTY(double temp_cells_highest MEMBER temp_cells_highest)
    Q_PROPERTY(double soc MEMBER soc)
    Q_PROPERTY(double soh MEMBER soh)
    Q_PROPERTY(int can_id MEMBER can_id)
    Q_PROPERTY(double ah_cnt_chg_total MEMBER ah_cnt_chg_total)
    Q_PROPERTY(double wh_cnt_chg_total MEMBER wh_cnt_chg_total)
    Q_PROPERTY(double ah_cnt_dis_total MEMBER ah_cnt_dis_total)
    Q_PROPERTY(double wh_cnt_dis_total MEMBER wh_cnt_dis_total)
    Q_PROPERTY(int data_version MEMBER data_version)
    Q_PROPERTY(QString status MEMBER status)

public:
    // Stamps the record with the current time.
    Q_INVOKABLE void updateTimeStamp();
    // Seconds since the last stamp, -1 when never stamped.
    Q_INVOKABLE double age() const;
    // Takes in timeStampMs, so two records with the same readings but stamped at different
    // milliseconds are unequal.
    bool operator==(const BMS_VALUES &) const = default;

    double v_tot = 0;
    double v_charge = 0;
    double i_in = 0;
    double i_in_ic = 0;
    double ah_cnt = 0;
    double wh_cnt = 0;
    // Empty until filled. Nothing here ties the length of this list to that of is_balancing or
    // temps, so check the size of each before indexing it.
    QList<double> v_cells;
    QList<double> temps;
    QList<bool> is_balancing;
    double temp_ic = 0;
    double humidity = 0;
    double pressure = 0;
    double temp_hum_sensor = 0;
    double temp_cells_highest = 0;
    double soc = 0;
    double soh = 0;
    // -1 stands for not set, because 0 is itself a possible CAN id.
    int can_id = -1;
    double ah_cnt_chg_total = 0;
    double wh_cnt_chg_total = 0;
    double ah_cnt_dis_total = 0;
    double wh_cnt_dis_total = 0;
    int data_version = 0;
    QString status;
    // Milliseconds since the Unix epoch; age() treats anything below 1 as never stamped. It has no
    // property, so QML learns of it through age() alone.
    qint64 timeStampMs = -1;
};

// Inputs in three groups, each a list with an age of its own, so one group can be current while
// another is old or was never filled.
struct IO_BOARD_VALUES
{
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(QList<double> adc_1_4 MEMBER adc_1_4)
    Q_PROPERTY(QList<double> adc_5_8 MEMBER adc_5_8)
    Q_PROPERTY(QList<bool> digital MEMBER digital)
    Q_PROPERTY(double adc_1_4_age MEMBER adc_1_4_age)
    Q_PROPERTY(double adc_5_8_age MEMBER adc_5_8_age)
    Q_PROPERTY(double digital_age MEMBER digital_age)

public:
    bool operator==(const IO_BOARD_VALUES &) const = default;

    int id = -1;
    QList<double> adc_1_4;
    QList<double> adc_5_8;
    QList<bool> digital;
    // An elapsed time cannot be negative, so -1 marks a group without data, while 0 is the age of
    // one that has just arrived. The two ages below follow the same rule.
    double adc_1_4_age = -1;
    double adc_5_8_age = -1;
    double digital_age = -1;
};

// The state of one switch, with readings and on/off flags that all start at zero or false. Look at
// age_seconds first, since those defaults are also possible real states.
struct PSW_STATUS
{
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(int psws_num MEMBER psws_num)
    Q_PROPERTY(double age_seconds MEMBER age_seconds)
    Q_PROPERTY(double v_in MEMBER v_in)
    Q_PROPERTY(double v_out MEMBER v_out)
    Q_PROPERTY(double temp MEMBER temp)
    Q_PROPERTY(bool is_out_on MEMBER is_out_on)
    Q_PROPERTY(bool is_pch_on MEMBER is_pch_on)
    Q_PROPERTY(bool is_dsc_on MEMBER is_dsc_on)

public:
    bool operator==(const PSW_STATUS &) const = default;

    int id = -1;
    int psws_num = 0;
    // Negative until set, as with the ages in IO_BOARD_VALUES.
    double age_seconds = -1;
    double v_in = 0;
    double v_out = 0;
    double temp = 0;
    bool is_out_on = false;
    bool is_pch_on = false;
    bool is_dsc_on = false;
};

// What a controller says of its firmware and hardware. LispCodeTransfer::targetFwParams() returns
// one by value, so its caller holds a copy that later replies do not alter.
struct FW_RX_PARAMS
{
    Q_GADGET
    Q_PROPERTY(int major MEMBER major)
    Q_PROPERTY(int minor MEMBER minor)
    Q_PROPERTY(QString fwName MEMBER fwName)
    Q_PROPERTY(QString hw MEMBER hw)
    Q_PROPERTY(QByteArray uuid MEMBER uuid)
    Q_PROPERTY(bool isPaired MEMBER isPaired)
    Q_PROPERTY(int isTestFw MEMBER isTestFw)
    Q_PROPERTY(int hwType READ hwTypeValue WRITE setHwTypeValue)
    Q_PROPERTY(int customConfigNum MEMBER customConfigNum)
    Q_PROPERTY(bool hasQmlHw MEMBER hasQmlHw)
    Q_PROPERTY(bool qmlHwFullscreen MEMBER qmlHwFullscreen)
    Q_PROPERTY(bool hasQmlApp MEMBER hasQmlApp)
    Q_PROPERTY(bool qmlAppFullscreen MEMBER qmlAppFullscreen)
    Q_PROPERTY(bool nrfNameSupported MEMBER nrfNameSupported)
    Q_PROPERTY(bool nrfPinSupported MEMBER nrfPinSupported)
    Q_PROPERTY(uint hwConfCrc MEMBER hwConfCrc)

public:
    int hwTypeValue() const { return hwType; }
    // Accepts any number; one without an enumerator is kept and shows as "Unknown Hardware".
    void setHwTypeValue(int type) { hwType = HW_TYPE(type); }
    // "RUXO", "RUXO BMS", "Custom Module" or "Unknown Hardware".
    Q_INVOKABLE QString hwTypeStr() const;
    // Compares extraFlag as well, so two records can differ although all their properties agree.
    bool operator==(const FW_RX_PARAMS &) const = default;

    // -1 here and in minor means that no version is known, which keeps such a record apart from a
    // firmware 0.0. Code that compares versions should test for it first, as -1 sorts below every
    // real version.
    int major = -1;
    int minor = -1;
    QString fwName;
    QString hw;
    // Raw bytes, unlike the uuid of CONFIG_BACKUP and TCP_HUB_DEVICE::uuid(), which are strings;
    // convert before comparing them.
    QByteArray uuid;
    bool isPaired = false;
    // A number and not a flag, so values above 1 are kept.
    int isTestFw = 0;
    // A reply that ended before the type therefore counts as "RUXO" and not as "Unknown Hardware".
    HW_TYPE hwType = HW_TYPE_RUXO;
    int customConfigNum = 0;
    // It has no property, so QML cannot read it.
    bool extraFlag = false; // kept as received; nothing interprets it
    bool hasQmlHw = false;
    bool qmlHwFullscreen = false;
    bool hasQmlApp = false;
    bool qmlAppFullscreen = false;
    bool nrfNameSupported = false;
    bool nrfPinSupported = false;
    uint hwConfCrc = 0;
};

// Describes one logged value: its key, name and unit, and how it is to be shown.
struct LOG_HEADER
{
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString unit MEMBER unit)
    Q_PROPERTY(int precision MEMBER precision)
    Q_PROPERTY(bool isTimeStamp MEMBER isTimeStamp)
    Q_PROPERTY(bool isRelativeToFirst MEMBER isRelativeToFirst)
    Q_PROPERTY(double scaleStep MEMBER scaleStep)
    Q_PROPERTY(double scaleMax MEMBER scaleMax)

public:
    bool operator==(const LOG_HEADER &) const = default;

    QString key;
    QString name;
    QString unit;
    int precision = 2;
    // Declared before isTimeStamp, while the property list has them the other way round.
    // Initialisation by position follows this order: {key, name, unit, 2, true} sets
    // isRelativeToFirst.
    bool isRelativeToFirst = false;
    bool isTimeStamp = false;
    double scaleStep = 0.1;
    double scaleMax = 99.99;
};

// A satellite position with its time and quality. All fields start at 0, which is also a valid
// latitude and longitude, so a fresh record looks like a real position and its holder must know
// whether it was filled.
struct GNSS_DATA
{
    Q_GADGET
    Q_PROPERTY(double lat MEMBER lat)
    Q_PROPERTY(double lon MEMBER lon)
    Q_PROPERTY(double height MEMBER height)
    Q_PROPERTY(double speed MEMBER speed)
    Q_PROPERTY(double hdop MEMBER hdop)
    Q_PROPERTY(int ms_today MEMBER ms_today)
    Q_PROPERTY(int yy MEMBER yy)
    Q_PROPERTY(int mo MEMBER mo)
    Q_PROPERTY(int dd MEMBER dd)
    Q_PROPERTY(double age_s MEMBER age_s)

public:
    bool operator==(const GNSS_DATA &) const = default;

    double lat = 0;
    double lon = 0;
    double height = 0;
    double speed = 0;
    double hdop = 0;
    int ms_today = 0;
    int yy = 0;
    int mo = 0;
    int dd = 0;
    // Starts at 0, not at the -1 of the other records' ages, so it cannot show that the record was
    // never filled.
    double age_s = 0;
};

// A snapshot of the script runtime's load together with the script's global values.
struct LISP_STATS
{
    Q_GADGET
    Q_PROPERTY(double cpu_use MEMBER cpu_use)
    Q_PROPERTY(double heap_use MEMBER heap_use)
    Q_PROPERTY(double mem_use MEMBER mem_use)
    Q_PROPERTY(double stack_use MEMBER stack_use)
    Q_PROPERTY(QString done_ctx_r MEMBER done_ctx_r)

public:
    // Compares globals by order too: the same bindings listed in another order make the records
    // unequal.
    bool operator==(const LISP_STATS &) const = default;

    double cpu_use = 0;
    double heap_use = 0;
    double mem_use = 0;
    double stack_use = 0;
    QString done_ctx_r;
    // A list of pairs and not a map, so it keeps the order in which it was filled and can hold a
    // name twice. Without a property, it is open to C++ code only.
    QList<QPair<QString, double>> globals; // numeric global bindings
};

// One entry of a directory listing. isDir tells folders from files; a size of 0 does not, since a
// file can be empty.
struct FILE_LIST_ENTRY
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isDir MEMBER isDir)
    Q_PROPERTY(int size MEMBER size)

public:
    bool operator==(const FILE_LIST_ENTRY &) const = default;

    QString name;
    bool isDir = false;
    // An int, so the largest size it can hold is 2,147,483,647.
    int size = 0;
};

// The result of an encoder detection. An offset of 0 may be a result as well as the default, so it
// does not show whether the record was filled.
struct ENCODER_DETECT_RES
{
    Q_GADGET
    Q_PROPERTY(double offset MEMBER offset)
    Q_PROPERTY(double ratio MEMBER ratio)
    Q_PROPERTY(bool inverted MEMBER inverted)
    Q_PROPERTY(bool detect_rx MEMBER detect_rx)

public:
    bool operator==(const ENCODER_DETECT_RES &) const = default;

    double offset = 0;
    double ratio = 0;
    bool inverted = false;
    bool detect_rx = false;
};

// The result of a motor detection. The type is registered under this lower-case name, so renaming
// it means changing the string in registerValueRecordMetaTypes() too.
struct bldc_detect
{
    Q_GADGET
    Q_PROPERTY(double cycle_int_limit MEMBER cycle_int_limit)
    Q_PROPERTY(double bemf_coupling_k MEMBER bemf_coupling_k)
    Q_PROPERTY(QList<int> hall_table MEMBER hall_table)
    Q_PROPERTY(int hall_res MEMBER hall_res)

public:
    bool operator==(const bldc_detect &) const = default;

    double cycle_int_limit = 0;
    double bemf_coupling_k = 0;
    // Empty until filled, so check its size before indexing it.
    QList<int> hall_table;
    int hall_res = 0;
};

// A named set of limits for current, speed, duty and power. The defaults are all 0 and do not mean
// "unlimited", so fill in each field before using the record.
struct MCCONF_TEMP
{
    Q_GADGET
    Q_PROPERTY(double current_min_scale MEMBER current_min_scale)
    Q_PROPERTY(double current_max_scale MEMBER current_max_scale)
    Q_PROPERTY(double erpm_or_speed_min MEMBER erpm_or_speed_min)
    Q_PROPERTY(double erpm_or_speed_max MEMBER erpm_or_speed_max)
    Q_PROPERTY(double duty_min MEMBER duty_min)
    Q_PROPERTY(double duty_max MEMBER duty_max)
    Q_PROPERTY(double watt_min MEMBER watt_min)
    Q_PROPERTY(double watt_max MEMBER watt_max)
    Q_PROPERTY(QString name MEMBER name)

public:
    bool operator==(const MCCONF_TEMP &) const = default;

    // 0 and not the neutral 1: as a factor, a scale left unset would take the current to zero.
    double current_min_scale = 0;
    double current_max_scale = 0;
    // The record does not say whether this pair holds ERPM or a speed; the code that fills it and
    // the code that reads it have to agree.
    double erpm_or_speed_min = 0;
    double erpm_or_speed_max = 0;
    double duty_min = 0;
    double duty_max = 0;
    double watt_min = 0;
    double watt_max = 0;
    QString name;
};

// The address and login of one board behind a TCP hub. uuid() leaves out the password, so a board
// keeps its uuid when the password changes, while operator== then sees two different devices.
struct TCP_HUB_DEVICE
{
    Q_GADGET
    Q_PROPERTY(QString server MEMBER server)
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString password MEMBER password)

public:
    // Asks a plain TCP hub whether a board is registered under an id. The hub
    // area installs the real check; without one, every ping answers false.
    using Pinger = std::function<bool(const QString &server, int port, const QString &id)>;
    // Static: one pinger serves all devices, and a later call replaces the earlier one. An empty
    // function brings back the answer false. There is no lock, so install it before another thread
    // may call ping().
    static void setPinger(Pinger pinger);

    // "server:port:id".
    Q_INVOKABLE QString uuid() const;
    // Whether the hub answers that the device is registered (blocks up to ~2 s).
    Q_INVOKABLE bool ping() const;
    bool operator==(const TCP_HUB_DEVICE &) const = default;

    QString server;
    int port = 65101;
    QString id;
    QString password;
};

// One log row with full copies of the motor, setup and IMU values, so it stays valid by itself
// when the sources change.
struct LOG_DATA
{
    Q_GADGET
    Q_PROPERTY(MC_VALUES values MEMBER values)
    Q_PROPERTY(SETUP_VALUES setupValues MEMBER setupValues)
    Q_PROPERTY(IMU_VALUES imuValues MEMBER imuValues)
    Q_PROPERTY(int valTime MEMBER valTime)
    Q_PROPERTY(int posTime MEMBER posTime)
    Q_PROPERTY(double lat MEMBER lat)
    Q_PROPERTY(double lon MEMBER lon)
    Q_PROPERTY(double alt MEMBER alt)
    Q_PROPERTY(double gVel MEMBER gVel)
    Q_PROPERTY(double vVel MEMBER vVel)
    Q_PROPERTY(double hAcc MEMBER hAcc)
    Q_PROPERTY(double vAcc MEMBER vAcc)

public:
    // Goes into the three nested records as well, through their own operator==.
    bool operator==(const LOG_DATA &) const = default;

    MC_VALUES values;
    SETUP_VALUES setupValues;
    IMU_VALUES imuValues;
    int valTime = 0; // always set by the row's builder
    // The realtime-data log keeps here when the sample's setup values (aux1)
    // and IMU values (aux2) arrived, UTC ms since midnight; -1 for none.
    int aux1 = -1;
    // Like aux1 it has no property, so the arrival times do not reach QML.
    int aux2 = -1;
    // A time of day is not negative, so -1 marks a row without a position. Test this and not lat
    // or lon, whose default 0 is also a valid coordinate.
    int posTime = -1;
    double lat = 0;
    double lon = 0;
    double alt = 0;
    double gVel = 0;
    double vVel = 0;
    double hAcc = 0;
    double vAcc = 0;
};

// One serial port of the computer, with a name and the system path.
struct VSerialInfo_t
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString systemPath MEMBER systemPath)
    Q_PROPERTY(bool isRuxo MEMBER isRuxo)
    Q_PROPERTY(bool isEsp MEMBER isEsp)

public:
    bool operator==(const VSerialInfo_t &) const = default;

    QString name;
    QString systemPath;
    // Independent of isEsp: both are false for a port recognised as neither, and nothing here
    // keeps both from being true.
    bool isRuxo = false;
    bool isEsp = false;
};

// The controller's crash report, passed on uninterpreted.
struct CRASH_REPORT
{
    // False in a fresh report, whose zeroes are then defaults and not received data; test it
    // before reading the rest.
    bool valid = false;
    uint word0 = 0;
    uint word1 = 0;
    uint word2 = 0;
    int code = 0;
    uint word3 = 0;
    uint word4 = 0;
    uint word5 = 0;
    QString text;
    // The bytes 0x0A 0xFF stand here as "0aff", so the string has twice as many characters as
    // there are bytes.
    QString dataHex; // lower-case hexadecimal, no separators
    // Tells a received set of words from the zeroes that the array starts with.
    bool hasWords = false;
    // The braces set all 14 words to 0; without them a default-made report would hold
    // indeterminate values.
    std::array<uint, 14> words{};
};

// One entry of the controller's list of collected crash reports.
struct CRASH_COLLECTED_ENTRY
{
    int index = 0;
    bool flag = false;
    int value = 0;
    uint word = 0;
    QString dataHex;
};

// A named backup of one board's configurations as compressed value strings.
struct CONFIG_BACKUP
{
    QString name;
    // Ties the backup to its board. It is text, so the raw bytes in FW_RX_PARAMS::uuid have to be
    // converted before a comparison.
    QString uuid;
    QString mcconf;
    QString appconf;
    QString customconf;
};

// Registers the records with the meta-type system so that queued connections,
// QVariant and QML can carry them. Idempotent.
void registerValueRecordMetaTypes();

// The declarations need the complete types and must stand outside any namespace, hence their place
// at the end.
Q_DECLARE_METATYPE(MC_VALUES)
Q_DECLARE_METATYPE(SETUP_VALUES)
Q_DECLARE_METATYPE(IMU_VALUES)
Q_DECLARE_METATYPE(STAT_VALUES)
Q_DECLARE_METATYPE(BMS_VALUES)
Q_DECLARE_METATYPE(IO_BOARD_VALUES)
Q_DECLARE_METATYPE(PSW_STATUS)
Q_DECLARE_METATYPE(FW_RX_PARAMS)
Q_DECLARE_METATYPE(LOG_HEADER)
Q_DECLARE_METATYPE(GNSS_DATA)
Q_DECLARE_METATYPE(LISP_STATS)
Q_DECLARE_METATYPE(FILE_LIST_ENTRY)
Q_DECLARE_METATYPE(ENCODER_DETECT_RES)
Q_DECLARE_METATYPE(bldc_detect)
Q_DECLARE_METATYPE(MCCONF_TEMP)
Q_DECLARE_METATYPE(TCP_HUB_DEVICE)
Q_DECLARE_METATYPE(LOG_DATA)
Q_DECLARE_METATYPE(VSerialInfo_t)

#endif // BRINDLOW_PROTOCOL_DATATYPES_H
