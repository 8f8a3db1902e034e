#ifndef BRINDLOW_PACKAGES_PACKAGECOMPATIBILITY_H
#define BRINDLOW_PACKAGES_PACKAGECOMPATIBILITY_H

#include "packages/formats/ruxopackage.h"
#include "protocol/datatypes.h"

#include <QPointer>

class QObject;
class QQmlEngine;

// Runs a package's own compatibility test: its description QML (a visual
// item) has a function isCompatible(rxp) that answers for the controller of
// the firmware record rxp. The QML engine is made on first use and kept, so
// a page listing many packages builds one. The test is code from outside:
// its engine reaches no network, and a watchdog stops a test that runs on.
// Only a test that answers with a false value hides a package; one that
// does not load, has no such function, throws, answers nothing or is
// stopped leaves it shown.
class PackageCompatibility
{
public:
    static constexpr int defaultWatchdogMs = 2000;

    // The engine, once made, is a child of `engineParent` (null: owned here).
    explicit PackageCompatibility(QObject *engineParent = nullptr);
    ~PackageCompatibility();
    PackageCompatibility(const PackageCompatibility &) = delete;
    PackageCompatibility &operator=(const PackageCompatibility &) = delete;

    // Whether to show `pkg` for the controller of `rxp`; `runOk`, when given,
    // says whether the test answered (left alone when the package has no
    // test or its item could not be made).
    bool shouldShow(const RuxoPackage &pkg, const FW_RX_PARAMS &rxp, bool *runOk = nullptr);

    // How long one test may run before it is stopped.
    void setWatchdogMs(int ms) { mWatchdogMs = ms; }
    int watchdogMs() const { return mWatchdogMs; }

    // The engine tests run in, made when first needed.
    QQmlEngine *engine();

private:
    QObject *mEngineParent;
    QPointer<QQmlEngine> mEngine;
    bool mOwnsEngine = false;
    int mWatchdogMs = defaultWatchdogMs;
};

#endif // BRINDLOW_PACKAGES_PACKAGECOMPATIBILITY_H
