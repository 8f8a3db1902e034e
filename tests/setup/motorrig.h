/*
 * Sets up the bench for motor tests: a fake board listening on local TCP, a motor behind its
 * controllers, and a session connected to it. A test calls start() and checks its result before it
 * uses `ruxo` or `motor`, which are null until then. The configurations the controllers hold are
 * serialized from the session's own defaults, so both ends agree on the layout. Afterwards the
 * payloads kept by the board show what the session sent.
 */
#ifndef BRINDLOW_TESTS_SETUP_MOTORRIG_H
#define BRINDLOW_TESTS_SETUP_MOTORRIG_H

#include "fakeboard.h"
#include "fakeboardmotor.h"

#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QSettings>
#include <QTest>

#include <memory>

// A session connected to the fake board, whose controllers each hold a motor
// configuration (the newest layout's defaults) and drive a motor: the board
// itself (-1) and the nodes `canIds` behind it.
struct MotorRig
{
    // Members are destroyed in reverse order, so the motor and the session go before the board
    // they work with.
    std::unique_ptr<FakeBoard> board = std::make_unique<FakeBoard>();
    std::unique_ptr<RuxoInterface> ruxo;
    std::unique_ptr<FakeBoardMotor> motor;

    bool start(const QList<int> &canIds = {3}, bool boardIsMotorController = true)
    {
        QSettings().clear();
        if (!board->listen())
            return false;
        ruxo = std::make_unique<RuxoInterface>();
        ruxo->parameterSets()->configLoadLatest();
        const QByteArray mcBody = body(*ruxo->mcConfig());
        const QByteArray appBody = body(*ruxo->appConfig());
        motor = std::make_unique<FakeBoardMotor>(*board, *ruxo->mcConfig());
        if (boardIsMotorController) {
            board->board().holdConfigs(mcBody, appBody);
            motor->install(board->board(), -1);
        } else {
            board->board().firmware.hwType = HW_TYPE_CUSTOM_MODULE;
        }
        for (int id : canIds) {
            FakeBoard::Node &node = board->canNode(id);
            // Each node needs its own controller id in the configuration it holds.
            node.holdConfigs(mcBody, withControllerId(*ruxo->appConfig(), id));
            motor->install(node, id);
        }
        ruxo->connectTcp(QStringLiteral("127.0.0.1"), board->port());
        return QTest::qWaitFor([&] { return ruxo->fwRx(); }, 5000);
    }

    static QByteArray body(ConfigParams &set)
    {
        VByteArray vb;
        set.serialize(vb);
        return vb;
    }

    static QByteArray withControllerId(const ConfigParams &app, int id)
    {
        ConfigParams copy;
        // Changing a copy leaves the session's own configuration with its id.
        copy = app;
        copy.updateParamInt(QStringLiteral("controller_id"), id, nullptr);
        return body(copy);
    }

    // The payloads the board received that begin with `start`.
    int receivedWith(const QByteArray &start) const
    {
        int count = 0;
        for (const QByteArray &payload : board->received)
            count += payload.startsWith(start) ? 1 : 0;
        return count;
    }
};

#endif // BRINDLOW_TESTS_SETUP_MOTORRIG_H
