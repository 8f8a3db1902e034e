/*
 * Turns fake board nodes into motor controllers by serializing chosen values into configuration
 * bodies, and reads values back by parsing the bodies a node currently holds. Requests for
 * temporary limits are decoded into a log kept by node id, which the responders share with the
 * vehicle object. Silencing a node swaps its responders out and keeps them until it is brought
 * back.
 */
#include "fakeboardvehicle.h"

#include "protocol/commandids.h"
#include "protocol/vbytearray.h"

#include <cmath>

namespace {

// Works on a copy, so the layout keeps its own values. Each value is converted to the type the
// layout gives its name, with double as the remaining case: 2.7 for an int parameter is stored as
// 2.
QByteArray bodyWith(const ConfigParams &layout, const QMap<QString, double> &values)
{
    ConfigParams set;
    set = layout;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (set.isParamInt(it.key()))
            set.updateParamInt(it.key(), int(it.value()), nullptr);
        else if (set.isParamEnum(it.key()))
            set.updateParamEnum(it.key(), int(it.value()), nullptr);
        else if (set.isParamBool(it.key()))
            set.updateParamBool(it.key(), it.value() != 0, nullptr);
        else
            set.updateParamDouble(it.key(), it.value(), nullptr);
    }
    VByteArray body;
    set.serialize(body);
    return body;
}

double valueOf(const ConfigParams &layout, const QByteArray &body, const QString &name)
{
    ConfigParams set;
    set = layout;
    VByteArray bytes(body);
    // A body that doesn't parse against this layout reads as NaN, the same answer as a node
    // without configurations.
    if (!set.deSerialize(bytes))
        return std::nan("");
    if (set.isParamInt(name))
        return set.getParamInt(name);
    if (set.isParamEnum(name))
        return set.getParamEnum(name);
    if (set.isParamBool(name))
        return set.getParamBool(name) ? 1 : 0;
    return set.getParamDouble(name);
}

} // namespace

FakeBoardVehicle::FakeBoardVehicle(FakeBoard &board, const ConfigParams &motorLayout,
                                   const ConfigParams &appLayout)
    : mBoard(board)
    , mTempLimits(std::make_shared<QMap<int, QList<TempLimits>>>())
    , mSilent(std::make_shared<QMap<int, QHash<int, FakeBoard::Responder>>>())
{
    mMotorLayout = motorLayout;
    mAppLayout = appLayout;
}

FakeBoard::Node &FakeBoardVehicle::nodeOf(int node)
{
    return node < 0 ? mBoard.board() : mBoard.canNode(node);
}

FakeBoard::ConfigStore &FakeBoardVehicle::controller(int node, const QMap<QString, double> &motor,
                                                     const QMap<QString, double> &app)
{
    FakeBoard::Node &n = nodeOf(node);
    n.firmware.hwType = HW_TYPE_RUXO;
    FakeBoard::ConfigStore &store = n.holdConfigs(bodyWith(mMotorLayout, motor), bodyWith(mAppLayout, app));
    const auto log = mTempLimits;
    n.respond(COMM_SET_MCCONF_TEMP, [log, node](const QByteArray &request) {
        const TempLimits limits = decodeTempLimits(request);
        (*log)[node].append(limits);
        // The request is logged either way; without the ack flag the reply is empty, so a sender
        // that didn't ask gets no answer.
        return limits.ack ? FakeBoard::Reply{{QByteArray(1, char(COMM_SET_MCCONF_TEMP))}}
                          : FakeBoard::Reply{};
    });
    return store;
}

void FakeBoardVehicle::makeBridge()
{
    FakeBoard::Node &board = mBoard.board();
    board.firmware.hwType = HW_TYPE_CUSTOM_MODULE;
    board.firmware.hw = QStringLiteral("FAKEBRIDGE");
    // With the configurations gone, motorValue() and appValue() give NaN for the board.
    board.configs.reset();
}

void FakeBoardVehicle::fallSilent(int node)
{
    FakeBoard::Node &n = mBoard.canNode(node);
    // A second call must not save again: it would overwrite the kept responders with the silenced
    // ones, and answerAgain() could no longer restore the node.
    if (mSilent->contains(node))
        return;
    mSilent->insert(node, n.responders);
    n.responders.clear();
    for (int id = 0; id <= 0xff; ++id)
        n.silence(id);
    // The board lists the nodes that answer its ping.
    FakeBoard *board = &mBoard;
    // The ping responder looks at the shared map at each ping, so a node taken out of it by
    // answerAgain() is listed again without touching this responder.
    const auto silent = mSilent;
    mBoard.board().respond(COMM_PING_CAN, [board, silent](const QByteArray &) {
        QByteArray ids(1, char(COMM_PING_CAN));
        for (int id : board->canNodeIds()) {
            if (!silent->contains(id))
                ids.append(char(id));
        }
        return FakeBoard::Reply{{ids}};
    });
}

void FakeBoardVehicle::answerAgain(int node)
{
    // Taking the entry out does both halves: it hands back the saved responders and ends the
    // node's absence from the ping reply.
    if (mSilent->contains(node))
        mBoard.canNode(node).responders = mSilent->take(node);
}

double FakeBoardVehicle::motorValue(int node, const QString &name) const
{
    const FakeBoard::Node &n = node < 0 ? mBoard.board() : mBoard.canNode(node);
    return n.configs ? valueOf(mMotorLayout, n.configs->mc, name) : std::nan("");
}

double FakeBoardVehicle::appValue(int node, const QString &name) const
{
    const FakeBoard::Node &n = node < 0 ? mBoard.board() : mBoard.canNode(node);
    return n.configs ? valueOf(mAppLayout, n.configs->app, name) : std::nan("");
}

FakeBoardVehicle::TempLimits FakeBoardVehicle::decodeTempLimits(const QByteArray &request)
{
    VByteArray vb(request.mid(1));
    TempLimits t;
    t.store = vb.vbPopFrontUint8();
    t.forwardCan = vb.vbPopFrontUint8();
    t.ack = vb.vbPopFrontUint8();
    t.divide = vb.vbPopFrontUint8();
    // The fields are popped in wire order, so the order of this list is part of the format: it
    // follows the four flag bytes and comes before the two input limits.
    for (double MCCONF_TEMP::*field :
         {&MCCONF_TEMP::current_min_scale, &MCCONF_TEMP::current_max_scale, &MCCONF_TEMP::erpm_or_speed_min,
          &MCCONF_TEMP::erpm_or_speed_max, &MCCONF_TEMP::duty_min, &MCCONF_TEMP::duty_max,
          &MCCONF_TEMP::watt_min, &MCCONF_TEMP::watt_max})
        t.limits.*field = vb.vbPopFrontDouble32Auto();
    t.inMin = vb.vbPopFrontDouble32Auto();
    t.inMax = vb.vbPopFrontDouble32Auto();
    return t;
}
