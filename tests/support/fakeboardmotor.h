#ifndef BRINDLOW_TESTS_FAKEBOARDMOTOR_H
#define BRINDLOW_TESTS_FAKEBOARDMOTOR_H

#include "fakeboard.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <memory>

class ConfigParams;

// A brushless motor on the controllers of a FakeBoard: it answers the
// measurement requests (resistance and inductance, open-loop flux linkage,
// hall table, encoder, BLDC parameters and the controller's whole FOC
// detection) and the value request from a small model, and it turns by the
// duty cycle the tool commands. Each controller it is installed on has its
// own motor state; detection results go into that controller's
// configuration store when it holds one.
class FakeBoardMotor : public QObject
{
    Q_OBJECT

public:
    // The motor's figures and the answers a test can change.
    struct Model
    {
        double resistance = 0.05;                           // ohm
        double inductance = 30e-6;                          // H
        double ldLqDiff = 5e-6;                             // H
        QList<double> openLoopFlux{0.0102, 0.0100, 0.0125}; // Wb, one per spin-up, repeating
        double minSpinUpCurrent = 0; // A: an open-loop spin-up below it fails (reads 0)
        double busVolts = 50;
        double noLoadCurrent = 1; // A while turning
        double erpmPerDuty = 40000;
        // The flux linkage the dq voltages give while the controller runs
        // the motor: fluxAtZero + fluxPerErpm x ERPM.
        double fluxAtZero = 0.0098;
        double fluxPerErpm = 2e-8;
        QList<int> hallTable{255, 1, 3, 2, 5, 6, 4, 255};
        int hallResult = 0;
        double encoderOffset = 120.5, encoderRatio = 7;
        bool encoderInverted = false;
        double bldcIntLimit = 85.3, bldcCoupling = 610.2;
        int bldcHallResult = 0;
        int faultCode = 0;    // reported in every value reply while not 0
        int detectResult = 0; // the code the whole detection answers
        int detectDelayMs = 20;
        bool dropLinkOnDetect = false; // cuts the link instead of answering the detection
    };
    Model model;

    // One motor command a controller received, in arrival order.
    struct Command
    {
        int node;     // -1 the board, else the CAN id
        int id;       // COMM_SET_DUTY_CYCLE, COMM_SET_CURRENT, COMM_DISABLE_APP_OUTPUT, ...
        double value; // duty, amperes, or the app-output time in ms
        qint64 atMs;  // since the motor was made
    };
    QList<Command> commands;
    // The open-loop flux requests: (current, ERPM/s, duty, R, L), in order.
    QList<QList<double>> fluxRequests;
    QList<qint64> fluxRequestTimesMs;
    // The whole-detection requests: (detect_can, loss, min in, max in, openloop, sl).
    QList<QList<double>> detectRequests;

    // `motorLayout`: the motor configuration layout the controllers' stores
    // hold (the session's, usually); detection writes its figures into it.
    FakeBoardMotor(FakeBoard &board, const ConfigParams &motorLayout, QObject *parent = nullptr);
    ~FakeBoardMotor() override;

    // Puts a motor on this controller: the measurement, motor command and
    // value requests are answered from here on. `canId` -1 for the board.
    void install(FakeBoard::Node &node, int canId);

    // The commands of one kind (or every motor command with -1) a node got.
    QList<Command> commandsOf(int node, int id = -1) const;
    // The values of the node's motor configuration store, decoded.
    double storedDouble(int node, const QString &name) const;
    int storedInt(int node, const QString &name) const;
    // Changes one value in the node's motor configuration store.
    void setStored(int node, const QString &name, double value);

private:
    struct MotorState
    {
        int canId = -1;
        double duty = 0;
        int fluxIndex = 0;
        std::shared_ptr<FakeBoard::ConfigStore> store;
    };
    MotorState *state(int canId);
    void note(int node, int id, double value);
    QByteArray valuesReply(const MotorState &motor) const;
    QByteArray detectAll(MotorState &motor, const QByteArray &request);
    void writeDetected(MotorState &motor, double maxCurrentIn, double minCurrentIn);
    bool decodeStore(const MotorState &motor, ConfigParams &into) const;

    FakeBoard &mBoard;
    std::unique_ptr<ConfigParams> mLayout;
    QList<std::shared_ptr<MotorState>> mMotors;
    QElapsedTimer mClock;
};

#endif // BRINDLOW_TESTS_FAKEBOARDMOTOR_H
