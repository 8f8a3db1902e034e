#ifndef BRINDLOW_TESTS_SOUND_MOTORBOARD_H
#define BRINDLOW_TESTS_SOUND_MOTORBOARD_H

// A fake board whose controller holds the session's configurations and a
// motor with the given resistance and inductance, for the players' tests;
// and the audio stream's status reply.
#include "fakeboard.h"
#include "fakeboardmotor.h"

#include "config/configparams.h"
#include "protocol/commandids.h"
#include "protocol/vbytearray.h"
#include "session/ruxointerface.h"

#include <memory>

namespace motorboard {

// Puts the session's parameter layouts and a motor on the board; the
// motor's figures stay changeable through the returned object.
inline std::unique_ptr<FakeBoardMotor> install(FakeBoard &board, RuxoInterface &session, double ohm,
                                               double henry)
{
    VByteArray mc;
    session.mcConfig()->serialize(mc);
    VByteArray app;
    session.appConfig()->serialize(app);
    board.board().holdConfigs(mc, app);
    auto motor = std::make_unique<FakeBoardMotor>(board, *session.mcConfig());
    motor->install(board.board(), -1);
    motor->setStored(-1, QStringLiteral("foc_motor_r"), ohm);
    motor->setStored(-1, QStringLiteral("foc_motor_l"), henry);
    return motor;
}

// The status reply of the audio stream to sub-command `sub`.
inline QByteArray audioStatus(int sub, int freeSlots, int queued, int underruns, bool playing,
                              int dropped = 0)
{
    VByteArray vb;
    vb.vbAppendUint8(COMM_AUDIO_STREAM);
    vb.vbAppendUint8(quint8(sub));
    vb.vbAppendUint8(quint8(freeSlots));
    vb.vbAppendUint8(quint8(queued));
    vb.vbAppendUint16(quint16(underruns));
    vb.vbAppendUint8(playing ? 1 : 0);
    vb.vbAppendUint16(quint16(dropped));
    return vb;
}

} // namespace motorboard

#endif // BRINDLOW_TESTS_SOUND_MOTORBOARD_H
