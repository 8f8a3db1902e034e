/*
 * Builds one log as text in memory: the header line from RtLogFormat, then one appended row for
 * each pass of a single loop. Speed, position and trip carry over from row to row, while the
 * remaining values are drawn, fixed, or derived from these or from the row number. One seeded
 * generator feeds all the noise, so the order of the draws is part of the result: a draw added or
 * moved changes the values after it.
 */
#ifndef BRINDLOW_TESTS_LOGS_RTLOGGENERATOR_H
#define BRINDLOW_TESTS_LOGS_RTLOGGENERATOR_H

#include "logs/rtlogformat.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <random>

// A realtime-data log of a ride: `rows` samples at 20 Hz from 23:30, so it
// crosses midnight, with values that vary from row to row, a phone fix four
// times a second (the rows between carry no fix) and a few fixes thrown far.
inline QByteArray generatedRtLog(int rows = 72000, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    QByteArray out = RtLogFormat::headerLine();
    out.reserve(qsizetype(rows) * 480);
    const int startMs = (23 * 3600 + 30 * 60) * 1000;
    double speed = 0;
    double lat = 57.7;
    double lon = 12.9;
    double trip = 0;
    for (int i = 0; i < rows; ++i) {
        LOG_DATA s;
        MC_VALUES &v = s.values;
        SETUP_VALUES &st = s.setupValues;
        IMU_VALUES &imu = s.imuValues;
        // Row 36000 is the first past midnight: 84600000 + 36000 * 50 makes a full day of 86400000
        // ms and wraps to 0.
        s.valTime = (startMs + i * 50) % RtLogFormat::millisPerDay;
        speed = std::clamp(speed + noise(rng) * 0.4, 0.0, 14.0);
        trip += speed * 0.05;
        v.v_in = 48.0 + noise(rng);
        v.temp_mos = 40.0 + 5.0 * noise(rng);
        v.temp_mos_1 = v.temp_mos + noise(rng);
        v.temp_mos_2 = v.temp_mos + noise(rng);
        v.temp_mos_3 = v.temp_mos + noise(rng);
        v.temp_motor = 55.0 + 8.0 * noise(rng);
        v.current_motor = 30.0 * noise(rng);
        v.current_in = 20.0 * noise(rng);
        v.id = noise(rng);
        v.iq = 25.0 * noise(rng);
        v.rpm = speed * 1200.0 + noise(rng);
        v.duty_now = std::abs(noise(rng));
        v.amp_hours = i * 0.0001;
        v.amp_hours_charged = i * 0.00002;
        v.watt_hours = i * 0.005;
        v.watt_hours_charged = i * 0.001;
        v.tachometer = int(trip * 10);
        v.tachometer_abs = int(trip * 11);
        v.position = 180.0 + 179.0 * noise(rng);
        v.fault_code = mc_fault_code(i % 997 == 0 ? 3 : 0);
        v.ruxo_id = 12;
        v.vd = noise(rng);
        v.vq = 20.0 * noise(rng);
        s.aux1 = s.valTime;
        st.amp_hours = v.amp_hours * 2;
        st.amp_hours_charged = v.amp_hours_charged * 2;
        st.watt_hours = v.watt_hours * 2;
        st.watt_hours_charged = v.watt_hours_charged * 2;
        st.battery_level = 1.0 - i / double(rows);
        st.battery_wh = 1000.0;
        st.current_in = v.current_in * 2;
        st.current_motor = v.current_motor * 2;
        st.speed = speed;
        st.tachometer = trip;
        st.tachometer_abs = trip;
        st.num_ruxos = 2;
        s.aux2 = s.valTime;
        imu.roll = 0.1 * noise(rng);
        imu.pitch = 0.1 * noise(rng);
        imu.yaw = 3.0 * noise(rng);
        imu.accX = noise(rng);
        imu.accY = noise(rng);
        imu.accZ = 1.0 + 0.1 * noise(rng);
        imu.gyroX = 10.0 * noise(rng);
        imu.gyroY = 10.0 * noise(rng);
        imu.gyroZ = 10.0 * noise(rng);
        // Each coordinate takes 0.7 of the distance covered, so the track runs north-east at about
        // the true speed. A degree counts as 111000 m north and 60000 m east, which fits latitude
        // 57.7.
        lat += speed * 0.05 / 111000.0 * 0.7;
        lon += speed * 0.05 / 60000.0 * 0.7;
        if (i % 5 == 0) {
            // Both moduli must hit, so only multiples of 20005 are thrown: rows 0, 20005, 40010
            // and 60015 at the default length. The 0.05 degrees, about 5.5 km, go into s.lat
            // alone, so the next fix is back on the track.
            const bool thrown = i % 4001 == 0;
            s.posTime = s.valTime;
            s.lat = lat + (thrown ? 0.05 : 0.0000005 * noise(rng));
            s.lon = lon + 0.0000005 * noise(rng);
            s.alt = 30.0 + noise(rng);
            s.gVel = speed + 0.1 * noise(rng);
            s.vVel = 0.1 * noise(rng);
            s.hAcc = 2.0 + std::abs(noise(rng)) * 3.0;
            s.vAcc = 3.0 + std::abs(noise(rng)) * 3.0;
        }
        RtLogFormat::appendRow(out, s);
    }
    return out;
}

#endif // BRINDLOW_TESTS_LOGS_RTLOGGENERATOR_H
