#ifndef BRINDLOW_SETUP_DIRECTIONREAD_H
#define BRINDLOW_SETUP_DIRECTIONREAD_H

#include <QVariantMap>

class RuxoInterface;
struct SetupFailure;

// Reads one controller's motor direction for the direction list, saying
// whether the read came in (a row whose read failed must not offer a
// switch that would write a guess).
namespace DirectionRead {

// {"ok": read in time from a supported firmware, "inverted": the value};
// the session's motor configuration shows the controller addressed before
// again afterwards. Old firmware is named in `failure`.
QVariantMap readInverted(RuxoInterface *ruxo, int canId, SetupFailure *failure = nullptr);

} // namespace DirectionRead

#endif // BRINDLOW_SETUP_DIRECTIONREAD_H
