#ifndef BRINDLOW_SETUP_DIRECTIONREAD_H
#define BRINDLOW_SETUP_DIRECTIONREAD_H

#include <QVariantMap>

class RuxoInterface;

// Reads one controller's motor direction for the direction list, saying
// whether the read came in (a row whose read failed must not offer a
// switch that would write a guess).
namespace DirectionRead {

// {"ok": read in time from a supported firmware, "inverted": the value};
// the session's motor configuration shows the controller addressed before
// again afterwards.
QVariantMap readInverted(RuxoInterface *ruxo, int canId);

} // namespace DirectionRead

#endif // BRINDLOW_SETUP_DIRECTIONREAD_H
