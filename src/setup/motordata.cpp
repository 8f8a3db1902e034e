/*
 * Works out the steady state of a FOC-driven motor by repeated correction, then derives losses,
 * powers, voltages and speeds from it. update() does the whole calculation for one speed and
 * torque and leaves the results in the members. The other methods call it again and again, read
 * vbus_min back and rescale torque, speed or field weakening until the voltage fits, so the
 * figures left behind are those of the last update() call. fw_current is an input that updateFW()
 * also varies while it works and then puts back.
 */
#include "motordata.h"

#include "config/configparams.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double sqrt3By2 = 0.8660254037844386;
constexpr double kmhPerRpsMeter = 11.309733552923255; // 3.6 pi

} // namespace

bool MotorData::update(double rpm, double torque)
{
    if (!mcconf)
        return false;
    const double r = mcconf->getParamDouble(QStringLiteral("foc_motor_r"));
    const double l = mcconf->getParamDouble(QStringLiteral("foc_motor_l"));
    const double lDiff = mcconf->getParamDouble(QStringLiteral("foc_motor_ld_lq_diff"));
    const double lambda = mcconf->getParamDouble(QStringLiteral("foc_motor_flux_linkage"));
    const double iNoLoad = mcconf->getParamDouble(QStringLiteral("si_motor_nl_current"));
    const int poles = mcconf->getParamInt(QStringLiteral("si_motor_poles"));
    const double wheelDiameter = mcconf->getParamDouble(QStringLiteral("si_wheel_diameter"));

    // lDiff is lq - ld, split evenly around the mean inductance l.
    const double ld = l - lDiff / 2.0;
    const double lq = l + lDiff / 2.0;
    const double pp = poles / 2.0;

    rpm_out = rpm;
    rpm_motor_shaft = rpm * gear_ratio;
    erpm = pp * rpm_motor_shaft;

    const double torqueTarget = torque / (gear_ratio * motor_count * gear_efficiency);
    torque_out = torque;
    torque_motor_shaft = torqueTarget;

    // The no-load torque takes the sign of the speed: it is drag the current must overcome in
    // either direction of rotation.
    const double sign = rpm < 0 ? -1.0 : 1.0;
    const double torqueNoLoad = sign * 1.5 * iNoLoad * lambda * pp;

    double iqNow = (torqueTarget + torqueNoLoad) * (2.0 / 3.0) / (lambda * pp);
    id = -fw_current;
    const bool mtpa = mtpa_enabled && std::abs(lDiff) > 1e-9;

    double torqueNow = torqueTarget;
    double offset = 0;
    for (int i = 0; i < 30; ++i) {
        const double denominator =
            torqueNow < 0 ? -std::max(std::abs(torqueNow), 1.0) : std::max(std::abs(torqueNow), 1.0);
        // Each pass moves iq by a fifth of the relative torque error. The denominator is at least
        // 1 in size, so a torque near zero cannot blow the step up.
        iqNow = offset + iqNow + (torqueNow - torqueTarget) * (-0.2 * iqNow) / denominator;
        if (mtpa) {
            const double idMtpa =
                (lambda - std::sqrt(lambda * lambda + 8.0 * lDiff * lDiff * iqNow * iqNow)) / (4.0 * lDiff);
            const double q = std::sqrt(iqNow * iqNow - idMtpa * idMtpa);
            const double s2 = iqNow < 0 ? -1.0 : 1.0;
            // What the d axis took from the current is remembered and added back at the start of
            // the next pass, so the correction works on the total current and not on its q share.
            offset = iqNow - s2 * q;
            iqNow = s2 * q;
            id = double(float(std::abs(idMtpa) > std::abs(fw_current) ? idMtpa : -fw_current));
        }
        torqueNow = 1.5 * pp * (lambda * iqNow + (ld - lq) * id * iqNow) - torqueNoLoad;
    }

    const double rHot = r * (1.0 + 0.00386 * temp_increase);
    const double omega = 2.0 * M_PI * rpm / 60.0 * gear_ratio;
    const double omegaE = pp * omega;

    iq = iqNow;
    // The torque actually reached replaces the requested one, converted back through the gearing
    // and motor count.
    torque_out = torqueNow * gear_ratio * motor_count * gear_efficiency;
    torque_motor_shaft = torqueNow;

    i_mag = std::sqrt(iq * iq + id * id);
    loss_motor_res = 1.5 * rHot * i_mag * i_mag * motor_count;
    loss_motor_other = torqueNoLoad * omega * motor_count;
    loss_motor_tot = loss_motor_res + loss_motor_other;
    loss_gearing = omega * (1.0 - gear_efficiency) * torqueNow * motor_count;
    loss_tot = loss_gearing + loss_motor_tot;

    p_out = gear_efficiency * motor_count * omega * torqueNow;
    p_in = motor_count * omega * torqueNow + loss_motor_tot;
    // The smaller power is divided by the larger, so braking also gives a ratio up to 1: -100 W
    // out and -80 W in give 0.8.
    efficiency = std::min(std::abs(p_out), std::abs(p_in)) / std::max(std::abs(p_out), std::abs(p_in));

    vq = rHot * iq + omegaE * (lambda + ld * id);
    vd = rHot * id - omegaE * lq * iq;
    // A dq voltage of 10 V needs a bus of 10 * 1.5 / 0.866 / 0.95, about 18.2 V.
    vbus_min = std::sqrt(vq * vq + vd * vd) * 1.5 / sqrt3By2 / 0.95;

    km_h = wheelDiameter * kmhPerRpsMeter * rpm / 60.0;
    mph = km_h * 0.621371192;
    wh_km = p_in / km_h;
    wh_mi = p_in / mph;

    kv_bldc = rpm_motor_shaft / (vbus_min * sqrt3By2);
    kv_bldc_noload = 57.0 / (lambda * 1.5 * M_PI * 2.0 * pp);
    return true;
}

bool MotorData::updateRpmVBus(double rpm, double vbus, double torque_guess)
{
    double torque = torque_guess;
    bool ok = false;
    for (int i = 0; i < 20; ++i) {
        ok = update(rpm, torque);
        if (!ok)
            break;
        // Needing 40 V with 20 V at hand halves the torque for the next pass. Scaling keeps the
        // sign, and a guess of 0 stays 0.
        torque = torque * vbus / vbus_min;
    }
    return ok;
}

bool MotorData::updateTorqueVBus(double torque, double vbus, double rpm_guess)
{
    double rpm = rpm_guess;
    bool ok = false;
    for (int i = 0; i < 20; ++i) {
        ok = update(rpm, torque);
        if (!ok)
            break;
        rpm = rpm * vbus / vbus_min;
    }
    return ok;
}

bool MotorData::updateTorqueVBusFW(double torque, double rpm, double vbus)
{
    return updateFW(torque, rpm, vbus, false);
}

bool MotorData::updateRpmVBusFW(double torque, double rpm, double vbus)
{
    return updateFW(torque, rpm, vbus, true);
}

bool MotorData::updateFW(double torque, double rpm, double vbus, bool iterateTorque)
{
    const double saved = fw_current;
    fw_current = 0;
    if (!update(rpm, torque)) {
        fw_current = saved;
        return false;
    }
    const double vNoFw = vbus_min;
    fw_current = saved;
    // The figures of the run without field weakening stand as the result here.
    if (vNoFw < vbus)
        return true; // no field weakening needed

    update(rpm, torque);
    const double vFullFw = vbus_min;
    if (vFullFw > vbus) {
        // Even full field weakening is not enough: the point moves to what
        // the voltage allows.
        double n = 1000, t = 5;
        // fw_current is already back at the caller's value, so the early return in this loop needs
        // no restore. The search starts from fixed guesses, not from the arguments.
        for (int i = 0; i < 20; ++i) {
            if (!(iterateTorque ? update(rpm, t) : update(n, torque)))
                return false;
            if (iterateTorque)
                t = t * vbus / vbus_min;
            else
                n = n * vbus / vbus_min;
        }
        return true;
    }

    // Linear interpolation between none and full: 60 V without, 40 V with 20 A and a 50 V bus give
    // a first guess of 10 A.
    fw_current = (vbus - vNoFw) * (saved - 0.0) / (vFullFw - vNoFw);
    for (int i = 0; i < 20; ++i) {
        if (!update(rpm, torque)) {
            fw_current = saved;
            return false;
        }
        // Too high a voltage raises the current, too low a one reduces it, within 0 and the
        // caller's limit.
        fw_current = std::max(0.0, std::min(fw_current * vbus_min / vbus, saved));
    }
    fw_current = saved;
    return true;
}
