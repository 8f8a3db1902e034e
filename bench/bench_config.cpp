// Serialising the newest motor configuration and loading one parameter folder.
//   build/bench/bench_config

#include "config/configparams.h"
#include "config/configpaths.h"

#include <benchmark/benchmark.h>

namespace {

// Both benchmarks take their files from the folder for firmware 7.1: one loads the motor file once
// and times only the round trip through memory, the other times loading three files into empty
// objects.
QString folderFile(const char *file)
{
    return ConfigPaths::configPath(ConfigPaths::configDirForFirmware(7, 1) + "/" + file);
}

void serializeDeserializeMotor(benchmark::State &state)
{
    ConfigParams mc;
    // Loaded ahead of the loop, so reading the XML stays out of the timing.
    if (!mc.loadParamsXml(folderFile("parameters_mcconf.xml"))) {
        state.SkipWithError("motor description did not load");
        return;
    }
    for (auto _ : state) {
        // A new buffer each pass, so no bytes of an earlier pass remain.
        VByteArray vb;
        mc.serialize(vb);
        const bool ok = mc.deSerialize(vb);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(serializeDeserializeMotor)->Unit(benchmark::kMicrosecond);

void loadParameterFolder(benchmark::State &state)
{
    const QString mcFile = folderFile("parameters_mcconf.xml");
    const QString appFile = folderFile("parameters_appconf.xml");
    const QString infoFile = folderFile("info.xml");
    for (auto _ : state) {
        ConfigParams mc, app, info;
        // The chain stops at the first failure, so the time covers three files only when the first
        // two load.
        const bool ok =
            mc.loadParamsXml(mcFile) && app.loadParamsXml(appFile) && info.loadParamsXml(infoFile);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(loadParameterFolder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
