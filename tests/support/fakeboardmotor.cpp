/*
 * Answers a controller's motor requests from one set of model figures, so detection and live
 * values can be exercised without hardware. Installing on a node registers one responder per
 * request; measurement replies are built from the shared model at the moment of the request, so
 * changed figures show up in the next answer. Duty commands are kept per motor and decide the
 * speed and voltages of the next values reply. The whole detection also rewrites the motor
 * configuration store, which the stored-value methods decode afresh on each call.
 */
#include "fakeboardmotor.h"

#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/valuefields.h"
#include "protocol/vbytearray.h"

#include <QTimer>

#include <cmath>

using Reply = FakeBoard::Reply;

// Copies the layout, so the caller's object may change afterwards, and starts the clock that
// commands and flux requests are timed against.
FakeBoardMotor::FakeBoardMotor(FakeBoard &board, const ConfigParams &motorLayout, QObject *parent)
    : QObject(parent)
    , mBoard(board)
    , mLayout(std::make_unique<ConfigParams>())
{
    *mLayout = motorLayout;
    mClock.start();
}

FakeBoardMotor::~FakeBoardMotor() = default;

// Finds the first motor installed under this id; null when there is none, which setStored turns
// into a no-op.
FakeBoardMotor::MotorState *FakeBoardMotor::state(int canId)
{
    for (const auto &motor : mMotors) {
        if (motor->canId == canId)
            return motor.get();
    }
    return nullptr;
}

void FakeBoardMotor::note(int node, int id, double value)
{
    commands.append(Command{node, id, value, mClock.elapsed()});
}

// A negative id matches every command, so the default argument returns the node's whole log in
// arrival order.
QList<FakeBoardMotor::Command> FakeBoardMotor::commandsOf(int node, int id) const
{
    QList<Command> out;
    for (const Command &c : commands) {
        if (c.node == node && (id < 0 || c.id == id))
            out.append(c);
    }
    return out;
}

// The responders hold plain pointers to this object and to the motor state. The state stays valid
// because mMotors owns it and no entry is removed, but this object must outlive the node's use of
// the responders. The store pointer is taken here, so the node's configs must be set before this
// call for detection to have somewhere to write.
void FakeBoardMotor::install(FakeBoard::Node &node, int canId)
{
    auto motor = std::make_shared<MotorState>();
    motor->canId = canId;
    motor->store = node.configs;
    mMotors.append(motor);
    MotorState *m = motor.get();

    node.respond(COMM_MEASURE_RL, [this](const QByteArray &) {
        VByteArray r;
        r.vbAppendUint8(COMM_MEASURE_RL);
        r.vbAppendDouble32(model.resistance, 1e6);
        // Inductances go out in microhenries with three decimals: 30e-6 H becomes 30, then 30000
        // on the wire.
        r.vbAppendDouble32(model.inductance * 1e6, 1e3);
        r.vbAppendDouble32(model.ldLqDiff * 1e6, 1e3);
        return Reply{{r}, 5};
    });
    node.respond(COMM_MEASURE_LINKAGE_OPENLOOP, [this, m](const QByteArray &request) {
        VByteArray vb(request.mid(1));
        QList<double> args;
        // Each pop consumes the front of the request, so this order is the field order, and each
        // field has its own scale.
        args << vb.vbPopFrontDouble32(1e3) << vb.vbPopFrontDouble32(1e3) << vb.vbPopFrontDouble32(1e3)
             << vb.vbPopFrontDouble32(1e6) << vb.vbPopFrontDouble32(1e8);
        fluxRequests.append(args);
        fluxRequestTimesMs.append(mClock.elapsed());
        double flux = 0;
        // The current is tested first, so a failed spin-up reads 0 without using up a list entry.
        // With the default three values, the fourth successful request on this motor gets 0.0102
        // again.
        if (args.at(0) >= model.minSpinUpCurrent && !model.openLoopFlux.isEmpty())
            flux = model.openLoopFlux.at(m->fluxIndex++ % model.openLoopFlux.size());
        VByteArray r;
        r.vbAppendUint8(COMM_MEASURE_LINKAGE_OPENLOOP);
        r.vbAppendDouble32(flux, 1e7);
        return Reply{{r}, 5};
    });
    node.respond(COMM_MEASURE_HALL_FOC, [this](const QByteArray &) {
        VByteArray r;
        r.vbAppendUint8(COMM_MEASURE_HALL_FOC);
        // Pads a table shorter than eight entries with 255, since the result byte must follow
        // exactly eight slots.
        for (int i = 0; i < 8; ++i)
            r.vbAppendUint8(quint8(model.hallTable.value(i, 255)));
        r.vbAppendUint8(quint8(model.hallResult));
        return Reply{{r}, 5};
    });
    node.respond(COMM_MEASURE_ENCODER, [this](const QByteArray &) {
        VByteArray r;
        r.vbAppendUint8(COMM_MEASURE_ENCODER);
        r.vbAppendDouble32(model.encoderOffset, 1e6);
        r.vbAppendDouble32(model.encoderRatio, 1e6);
        r.vbAppendInt8(model.encoderInverted ? 1 : 0);
        return Reply{{r}, 5};
    });
    node.respond(COMM_DETECT_MOTOR_PARAM, [this](const QByteArray &) {
        VByteArray r;
        r.vbAppendUint8(COMM_DETECT_MOTOR_PARAM);
        r.vbAppendDouble32(model.bldcIntLimit, 1e3);
        r.vbAppendDouble32(model.bldcCoupling, 1e3);
        for (int i = 0; i < 8; ++i)
            r.vbAppendUint8(quint8(model.hallTable.value(i, 255)));
        r.vbAppendUint8(quint8(model.bldcHallResult));
        return Reply{{r}, 5};
    });
    node.respond(COMM_SET_DUTY_CYCLE, [this, m](const QByteArray &request) {
        VByteArray vb(request.mid(1));
        m->duty = vb.vbPopFrontDouble32(1e5);
        note(m->canId, COMM_SET_DUTY_CYCLE, m->duty);
        return Reply{};
    });
    node.respond(COMM_SET_CURRENT, [this, m](const QByteArray &request) {
        VByteArray vb(request.mid(1));
        const double current = vb.vbPopFrontDouble32(1e3);
        // Only a zero current stops the motor; any other value is logged and leaves the duty, and
        // so the reported speed, unchanged.
        if (current == 0)
            m->duty = 0;
        note(m->canId, COMM_SET_CURRENT, current);
        return Reply{};
    });
    node.respond(COMM_DISABLE_APP_OUTPUT, [this, m](const QByteArray &request) {
        VByteArray vb(request.mid(1));
        vb.vbPopFrontUint8();
        note(m->canId, COMM_DISABLE_APP_OUTPUT, vb.vbPopFrontInt32());
        return Reply{};
    });
    node.respond(COMM_GET_VALUES, [this, m](const QByteArray &) { return Reply{{valuesReply(*m)}}; });
    node.respond(COMM_DETECT_ALL_FOC, [this, m](const QByteArray &request) {
        const QByteArray reply = detectAll(*m, request);
        return reply.isEmpty() ? Reply{} : Reply{{reply}, model.detectDelayMs};
    });
}

QByteArray FakeBoardMotor::valuesReply(const MotorState &motor) const
{
    MC_VALUES v;
    v.v_in = model.busVolts;
    v.ruxo_id = motor.canId < 0 ? 0 : motor.canId;
    v.rpm = model.erpmPerDuty * motor.duty;
    v.duty_now = motor.duty;
    if (v.rpm != 0) {
        // The controller's dq voltages for the flux linkage at this speed.
        const double omega = v.rpm * 2 * M_PI / 60;
        v.iq = v.rpm > 0 ? model.noLoadCurrent : -model.noLoadCurrent;
        v.id = 0;
        const double flux = model.fluxAtZero + model.fluxPerErpm * std::abs(v.rpm);
        v.vq = omega * flux + model.resistance * v.iq;
    }
    v.fault_code = mc_fault_code(model.faultCode);
    VByteArray reply;
    reply.vbAppendUint8(COMM_GET_VALUES);
    for (int bit = 0; bit < 24; ++bit)
        ValueFields::appendBit(reply, ValueFields::mcValues, ValueFields::allFields, bit, v);
    return reply;
}

// Logs the request first, so a test sees it even when the link is then cut. A negative
// detectResult is still answered but leaves the stores alone.
QByteArray FakeBoardMotor::detectAll(MotorState &motor, const QByteArray &request)
{
    VByteArray vb(request.mid(1));
    QList<double> args;
    args << vb.vbPopFrontUint8();
    for (int i = 0; i < 5; ++i)
        args << vb.vbPopFrontDouble32(1e3);
    detectRequests.append(args);
    if (model.dropLinkOnDetect) {
        // Cuts the link from the event loop, after this responder has returned, not while the
        // request is still being handled.
        QTimer::singleShot(0, &mBoard, [this] { mBoard.dropConnection(); });
        return {};
    }
    if (model.detectResult >= 0) {
        // The detecting controller writes every motor it reached.
        for (const auto &other : std::as_const(mMotors)) {
            // A zero first argument limits the write to the asked controller. The request carries
            // min before max, so the indexes are swapped to fit writeDetected's parameters.
            if (other.get() == &motor || args.at(0) != 0)
                writeDetected(*other, args.at(3), args.at(2));
        }
    }
    VByteArray r;
    r.vbAppendUint8(COMM_DETECT_ALL_FOC);
    r.vbAppendInt16(short(model.detectResult));
    return r;
}

// Starts from a copy of the layout because the stored bytes need it to be read as parameters.
// False means no store or bytes that don't fit the layout.
bool FakeBoardMotor::decodeStore(const MotorState &motor, ConfigParams &into) const
{
    if (!motor.store)
        return false;
    into = *mLayout;
    VByteArray body(motor.store->mc);
    return into.deSerialize(body);
}

// Decodes, changes and re-serializes the whole configuration, so unrelated settings survive. The
// default model gives kp 0.03, ki 50 and, from the first flux entry 0.0102, an observer gain of
// about 9.6e6. A limit of 0 keeps the stored one.
void FakeBoardMotor::writeDetected(MotorState &motor, double maxCurrentIn, double minCurrentIn)
{
    ConfigParams conf;
    if (!decodeStore(motor, conf))
        return;
    const double flux = model.openLoopFlux.value(0, 0.01);
    conf.updateParamDouble(QStringLiteral("foc_motor_r"), model.resistance, nullptr);
    conf.updateParamDouble(QStringLiteral("foc_motor_l"), model.inductance, nullptr);
    conf.updateParamDouble(QStringLiteral("foc_motor_ld_lq_diff"), model.ldLqDiff, nullptr);
    conf.updateParamDouble(QStringLiteral("foc_motor_flux_linkage"), flux, nullptr);
    conf.updateParamDouble(QStringLiteral("foc_current_kp"), model.inductance * 1000, nullptr);
    conf.updateParamDouble(QStringLiteral("foc_current_ki"), model.resistance * 1000, nullptr);
    conf.updateParamDouble(QStringLiteral("foc_observer_gain"), 1e3 / (flux * flux), nullptr);
    conf.updateParamEnum(QStringLiteral("foc_sensor_mode"), 0, nullptr);
    if (maxCurrentIn > 0)
        conf.updateParamDouble(QStringLiteral("l_in_current_max"), maxCurrentIn, nullptr);
    if (minCurrentIn < 0)
        conf.updateParamDouble(QStringLiteral("l_in_current_min"), minCurrentIn, nullptr);
    VByteArray body;
    conf.serialize(body);
    // Both copies are replaced together so that they agree after a detection.
    motor.store->mc = motor.store->mcStored = body;
}

// Returns NaN when the node has no readable store; NaN compares unequal to everything, itself
// included.
double FakeBoardMotor::storedDouble(int node, const QString &name) const
{
    for (const auto &motor : mMotors) {
        ConfigParams conf;
        if (motor->canId == node && decodeStore(*motor, conf))
            return conf.getParamDouble(name);
    }
    return std::nan("");
}

// Enums and bools are read through their own getters and returned as int. The -1 for an unreadable
// store can't be told from a stored -1.
int FakeBoardMotor::storedInt(int node, const QString &name) const
{
    for (const auto &motor : mMotors) {
        ConfigParams conf;
        if (motor->canId == node && decodeStore(*motor, conf))
            return conf.isParamEnum(name)   ? conf.getParamEnum(name)
                   : conf.isParamBool(name) ? int(conf.getParamBool(name))
                                            : conf.getParamInt(name);
    }
    return -1;
}

// Does nothing if the node has no motor or no readable store. Integer and enum values are
// truncated toward zero, so 2.9 is stored as 2.
void FakeBoardMotor::setStored(int node, const QString &name, double value)
{
    MotorState *motor = state(node);
    ConfigParams conf;
    if (!motor || !decodeStore(*motor, conf))
        return;
    if (conf.isParamDouble(name))
        conf.updateParamDouble(name, value, nullptr);
    else if (conf.isParamEnum(name))
        conf.updateParamEnum(name, int(value), nullptr);
    else if (conf.isParamBool(name))
        conf.updateParamBool(name, value != 0, nullptr);
    else
        conf.updateParamInt(name, int(value), nullptr);
    VByteArray body;
    conf.serialize(body);
    motor->store->mc = motor->store->mcStored = body;
}
