#ifndef BRINDLOW_TESTS_FAKEBOARDVEHICLE_H
#define BRINDLOW_TESTS_FAKEBOARDVEHICLE_H

#include "fakeboard.h"

#include "config/configparams.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

// The motor controllers of a vehicle on a FakeBoard: nodes that hold motor
// and app configurations with chosen values, take the temporary limits of
// command 48 (decoded and acknowledged, each node on its own), and a bridge
// board in front of them that is no motor controller itself.
class FakeBoardVehicle
{
public:
    // One command-48 request as a controller decoded it.
    struct TempLimits
    {
        bool store = false, forwardCan = false, ack = false, divide = false;
        MCCONF_TEMP limits;
        double inMin = 0, inMax = 0;
    };

    // `motorLayout` and `appLayout`: the configuration layouts the nodes'
    // stores hold (the session's, usually).
    FakeBoardVehicle(FakeBoard &board, const ConfigParams &motorLayout, const ConfigParams &appLayout);

    // Makes `node` (-1 the board) a motor controller (hardware type 0) that
    // holds the layouts with these values changed, and takes command 48.
    FakeBoard::ConfigStore &controller(int node, const QMap<QString, double> &motor,
                                       const QMap<QString, double> &app = {});
    // Makes the board a bridge: hardware type 2, no configurations.
    void makeBridge();
    // CAN node `node` falls silent, as a controller whose power or bus wire
    // is cut: it answers nothing, and the board's ping of the bus no longer
    // lists it. answerAgain() brings it back as it was.
    void fallSilent(int node);
    void answerAgain(int node);

    // A value of the node's current motor or app configuration (NaN when
    // the node holds none; a switch reads 0 or 1).
    double motorValue(int node, const QString &name) const;
    double appValue(int node, const QString &name) const;
    // The command-48 requests the node received, in order.
    QList<TempLimits> tempLimits(int node) const { return mTempLimits->value(node); }

    static TempLimits decodeTempLimits(const QByteArray &request);

private:
    FakeBoard::Node &nodeOf(int node);

    FakeBoard &mBoard;
    ConfigParams mMotorLayout, mAppLayout;
    std::shared_ptr<QMap<int, QList<TempLimits>>> mTempLimits;
    // The silent nodes, with what they answered before.
    std::shared_ptr<QMap<int, QHash<int, FakeBoard::Responder>>> mSilent;
};

#endif // BRINDLOW_TESTS_FAKEBOARDVEHICLE_H
