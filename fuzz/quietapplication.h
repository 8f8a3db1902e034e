#ifndef BRINDLOW_FUZZ_QUIETAPPLICATION_H
#define BRINDLOW_FUZZ_QUIETAPPLICATION_H

#include <QCoreApplication>

// The Qt application of a fuzz target, made from LLVMFuzzerInitialize.
// Debug lines and warnings are off: refused input warns on nearly every run,
// and the sanitizers speak for themselves.
inline void startQuietApplication(int *argc, char ***argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QCoreApplication app(*argc, *argv);
}

#endif // BRINDLOW_FUZZ_QUIETAPPLICATION_H
