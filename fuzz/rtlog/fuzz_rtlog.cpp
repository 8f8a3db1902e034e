// Feeds arbitrary bytes to the realtime-log reader, as a log file picked by
// the user or handed over by another program would. The first byte chooses
// the row limit (its low three bits, or none when it is 0xFF) and a position
// for the sample look-ups; the rest is the file.
#include "logs/rtlog.h"
#include "logs/rtlogformat.h"
#include "session/ruxointerface.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

struct Harness
{
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<RuxoInterface> ruxo;
};

Harness *harness = nullptr;

bool finite(const LOG_DATA &s)
{
    const MC_VALUES &v = s.values;
    for (double d : {v.v_in,
                     v.temp_mos,
                     v.current_motor,
                     v.rpm,
                     v.duty_now,
                     v.amp_hours,
                     v.watt_hours,
                     v.position,
                     v.vd,
                     v.vq,
                     v.pas_cadence,
                     v.pas_flags * 1.0,
                     s.setupValues.speed,
                     s.setupValues.battery_level,
                     s.imuValues.roll,
                     s.imuValues.gyroZ,
                     s.lat,
                     s.lon,
                     s.alt,
                     s.vAcc})
        if (!std::isfinite(d))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_rtlog";
    static char *argv[] = {name, nullptr};
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    harness = new Harness;
    harness->app = std::make_unique<QCoreApplication>(argc, argv);
    RtLog::install();
    harness->ruxo = std::make_unique<RuxoInterface>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const QByteArray file(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype limit = control == 0xFF ? std::numeric_limits<qsizetype>::max() : control & 7;

    bool isLog = false;
    const QList<LOG_DATA> rows = RtLogFormat::parse(file, limit, &isLog);
    if (rows.size() > limit)
        std::abort();
    for (const LOG_DATA &s : rows) {
        if (s.values.fault_code < 0 || s.values.fault_code > RtLogFormat::maxFaultCode || !finite(s))
            std::abort();
    }

    // The same bytes through the session, and the look-ups the replay pages make.
    RuxoInterface &ruxo = *harness->ruxo;
    const bool loaded = ruxo.rtLog()->loadRtLogFile(file);
    if (loaded != isLog)
        std::abort();
    ruxo.rtLog()->sampleAtFraction(double(control) / 200.0);
    ruxo.rtLog()->sampleAtElapsed(int(control) * 1000);
    ruxo.rtLog()->sampleAtElapsed(std::numeric_limits<int>::max());
    return 0;
}
