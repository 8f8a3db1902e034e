#ifndef BRINDLOW_TESTS_FAKEBOARDINPUTS_H
#define BRINDLOW_TESTS_FAKEBOARDINPUTS_H

#include "fakeboard.h"

#include "protocol/datatypes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// The inputs of a scripted controller: its decoded ADC and PPM readings, the
// hall states its LispBM REPL reports, and the lines of a CAN input-output
// node. Readings are answered one per request in order; the last repeats.
struct FakeInputs
{
    QList<QPair<double, double>> adc; // ADC1 and ADC2 volts
    bool reportAdcFeatures = true;
    int adcFeatures = 1; // bit 0: the board has a second ADC input
    QList<double> ppmMs;
    QList<int> hallStates; // answered to "(raw-hall 1)" as "> (a b c)"
    MC_VALUES values;      // answered to selective values requests
    int adcAnswered = 0;
    int ppmAnswered = 0;
    int hallAnswered = 0;

    // A timed script: each ADC answer moves this clock on by `msPerAdc`
    // before it is sent, so the answer to request k stands at (k + 1) steps.
    qint64 clockMs = 0;
    int msPerAdc = 0;

    // A rider's throttle sweep on ADC1, one reading per 100 ms: released at
    // 0.84/0.86 V for 1.6 s, turned in 0.1 V steps to 3.05 V, held, let go.
    static QList<QPair<double, double>> throttleSweep();

    // Installs the responders on `node` and returns the script they follow.
    static std::shared_ptr<FakeInputs> install(FakeBoard::Node &node);

    // Makes `node` an input-output node: it answers "(send-status)" and
    // "(send-settings)" with these lines and reports a hardware name with
    // "nalbec" in it.
    static void installNode(FakeBoard::Node &node, const QString &statusLine, const QString &settingsLine);
};

#endif // BRINDLOW_TESTS_FAKEBOARDINPUTS_H
