#ifndef BRINDLOW_PACKAGES_SLOTCONTAINER_H
#define BRINDLOW_PACKAGES_SLOTCONTAINER_H

#include <QByteArray>

// The wrapping of whatever a controller keeps in a flash slot (LispBM code,
// a QML page, a stored package): [body length - 2, u32][CRC-16 of the body,
// u16][body], big-endian. The body's first two bytes are its kind.
class SlotContainer
{
public:
    static constexpr int headerSize = 6;

    enum BodyKind { KindLisp = 0, KindQml = 1, KindQmlFullscreen = 2 };

    static QByteArray wrap(const QByteArray &body);
    // The body of a valid container (long enough, CRC matching); bytes after
    // it are ignored. False, with `body` untouched, for an invalid one.
    static bool unwrap(const QByteArray &container, QByteArray &body);
};

#endif // BRINDLOW_PACKAGES_SLOTCONTAINER_H
