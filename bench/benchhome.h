#ifndef BRINDLOW_BENCH_BENCHHOME_H
#define BRINDLOW_BENCH_BENCHHOME_H

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the home and the settings, data, cache and runtime folders of a
// benchmark that runs the application at `home`, and draws offscreen unless
// told otherwise. Call before the application object exists.
inline void useBenchHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, (home.path() + QLatin1Char('/') + QLatin1String(var)).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

#endif // BRINDLOW_BENCH_BENCHHOME_H
