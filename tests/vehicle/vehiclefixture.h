#ifndef BRINDLOW_TESTS_VEHICLEFIXTURE_H
#define BRINDLOW_TESTS_VEHICLEFIXTURE_H

#include "fakeboard.h"
#include "fakeboardvehicle.h"

#include "commands/commands.h"
#include "protocol/commandids.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "vehicle/vehicle.h"

#include <QSettings>
#include <QTest>

#include <memory>

// A session connected to the fake board, with the vehicle object on it.
// The vehicle's controllers are made before connecting.
struct VehicleFixture
{
    std::unique_ptr<FakeBoard> board = std::make_unique<FakeBoard>();
    std::unique_ptr<RuxoInterface> session;
    std::unique_ptr<FakeBoardVehicle> controllers;
    std::unique_ptr<Vehicle> vehicle;

    VehicleFixture()
    {
        QSettings().clear();
        session = std::make_unique<RuxoInterface>();
        session->parameterSets()->configLoadLatest();
        controllers = std::make_unique<FakeBoardVehicle>(*board, *session->mcConfig(), *session->appConfig());
        vehicle = std::make_unique<Vehicle>(session.get());
    }
    ~VehicleFixture()
    {
        vehicle.reset();
        session.reset();
    }

    bool connect()
    {
        if (!board->listen())
            return false;
        session->connectTcp(QStringLiteral("127.0.0.1"), board->port());
        return QTest::qWaitFor([&] { return session->fwRx(); }, 5000);
    }

    // Payloads of this command the board received for one controller (-1
    // the board itself).
    int received(int node, int commandId) const
    {
        int count = 0;
        for (const QByteArray &p : board->received) {
            const bool forwarded = p.size() >= 3 && quint8(p.at(0)) == COMM_FORWARD_CAN;
            const int target = forwarded ? quint8(p.at(1)) : -1;
            const int id = forwarded ? quint8(p.at(2)) : (p.isEmpty() ? -1 : quint8(p.at(0)));
            count += target == node && id == commandId ? 1 : 0;
        }
        return count;
    }

    // Gives up the requests still unanswered, as the command layer's request
    // timer does after a second: a bridge never answers a motor
    // configuration read, and a reply is matched to the oldest request of
    // its kind.
    void runOutPendingRequests()
    {
        for (int i = 0; i < RequestGuards::inFlightTicks; ++i)
            session->commands()->timerSlot();
    }

    // Gives up the write acknowledgements still owed, as the command layer's
    // request timer does after three seconds of silence.
    void runOutOwedAcknowledgements()
    {
        for (int i = 0; i < RequestGuards::writeAckTicks; ++i)
            session->commands()->timerSlot();
    }
};

#endif // BRINDLOW_TESTS_VEHICLEFIXTURE_H
