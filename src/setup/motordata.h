#ifndef BRINDLOW_SETUP_MOTORDATA_H
#define BRINDLOW_SETUP_MOTORDATA_H

#include <QMetaType>
#include <QObject>

class ConfigParams;

// The operating point of a FOC-driven motor worked out from its motor
// configuration: for an output speed and torque the q- and d-axis currents
// (with field weakening and maximum torque per ampere when asked), losses,
// powers, efficiency, dq voltages, the smallest bus voltage that drives the
// point, vehicle speed and energy per distance. A value type for QML load
// models, which set the inputs and read the figures after an update.
struct MotorData
{
    Q_GADGET
    Q_PROPERTY(double torque_out MEMBER torque_out)
    Q_PROPERTY(double torque_motor_shaft MEMBER torque_motor_shaft)
    Q_PROPERTY(double rpm_out MEMBER rpm_out)
    Q_PROPERTY(double rpm_motor_shaft MEMBER rpm_motor_shaft)
    Q_PROPERTY(double erpm MEMBER erpm)
    Q_PROPERTY(double iq MEMBER iq)
    Q_PROPERTY(double id MEMBER id)
    Q_PROPERTY(double i_mag MEMBER i_mag)
    Q_PROPERTY(double loss_motor_res MEMBER loss_motor_res)
    Q_PROPERTY(double loss_motor_other MEMBER loss_motor_other)
    Q_PROPERTY(double loss_motor_tot MEMBER loss_motor_tot)
    Q_PROPERTY(double loss_gearing MEMBER loss_gearing)
    Q_PROPERTY(double loss_tot MEMBER loss_tot)
    Q_PROPERTY(double p_out MEMBER p_out)
    Q_PROPERTY(double p_in MEMBER p_in)
    Q_PROPERTY(double efficiency MEMBER efficiency)
    Q_PROPERTY(double vq MEMBER vq)
    Q_PROPERTY(double vd MEMBER vd)
    Q_PROPERTY(double vbus_min MEMBER vbus_min)
    Q_PROPERTY(double km_h MEMBER km_h)
    Q_PROPERTY(double mph MEMBER mph)
    Q_PROPERTY(double wh_km MEMBER wh_km)
    Q_PROPERTY(double wh_mi MEMBER wh_mi)
    Q_PROPERTY(double kv_bldc MEMBER kv_bldc)
    Q_PROPERTY(double kv_bldc_noload MEMBER kv_bldc_noload)
    Q_PROPERTY(double extraVal MEMBER extraVal)
    Q_PROPERTY(double extraVal2 MEMBER extraVal2)
    Q_PROPERTY(double extraVal3 MEMBER extraVal3)
    Q_PROPERTY(double extraVal4 MEMBER extraVal4)

public:
    // Inputs.
    ConfigParams *mcconf = nullptr; // not owned
    double gear_ratio = 1.0;
    double gear_efficiency = 1.0;
    double fw_current = 0.0;
    double motor_count = 1.0;
    double temp_increase = 0.0;
    bool mtpa_enabled = false;

    // Outputs, 0 until the first update.
    double torque_out = 0, torque_motor_shaft = 0, rpm_out = 0, rpm_motor_shaft = 0, erpm = 0;
    double iq = 0, id = 0, i_mag = 0;
    double loss_motor_res = 0, loss_motor_other = 0, loss_motor_tot = 0, loss_gearing = 0, loss_tot = 0;
    double p_out = 0, p_in = 0, efficiency = 0;
    double vq = 0, vd = 0, vbus_min = 0;
    double km_h = 0, mph = 0, wh_km = 0, wh_mi = 0;
    double kv_bldc = 0, kv_bldc_noload = 0;
    double extraVal = 0, extraVal2 = 0, extraVal3 = 0, extraVal4 = 0;

    // False, changing nothing, while no configuration is set.
    Q_INVOKABLE bool update(double rpm, double torque);
    // The torque at which this speed just needs `vbus`.
    Q_INVOKABLE bool updateRpmVBus(double rpm, double vbus, double torque_guess = 5);
    // The speed at which this torque just needs `vbus`.
    Q_INVOKABLE bool updateTorqueVBus(double torque, double vbus, double rpm_guess = 1000);
    // The point with as much field weakening as this bus voltage needs.
    Q_INVOKABLE bool updateTorqueVBusFW(double torque, double rpm, double vbus);
    Q_INVOKABLE bool updateRpmVBusFW(double torque, double rpm, double vbus);

private:
    bool updateFW(double torque, double rpm, double vbus, bool iterateTorque);
};

Q_DECLARE_METATYPE(MotorData)

#endif // BRINDLOW_SETUP_MOTORDATA_H
