#ifndef BRINDLOW_VEHICLE_CONTROLLERMEMORY_H
#define BRINDLOW_VEHICLE_CONTROLLERMEMORY_H

#include <QByteArray>
#include <QString>

#include <optional>

// What the simple interface remembers of each controller of a vehicle, kept
// in the settings under its controller id (-1 the connected board, else its
// CAN id): the top speed from before a speed limit, and the limits from
// before any ride mode with the rider's drive share.
//
// An id says nothing of which controller it is: another vehicle connected
// later has a -1 as well. So each group also records the UUID of the
// controller it was taken from, and a group recorded for another UUID counts
// as absent; writing to it starts it afresh for the new controller.
class ControllerMemory
{
public:
    ControllerMemory(int id, const QByteArray &uuid)
        : mId(id)
        , mUuid(QString::fromLatin1(uuid.toHex()))
    {
    }

    // "simple/maxErpmBefore/<id>": present only while a speed limit is on.
    std::optional<double> maxErpmBefore() const;
    void setMaxErpmBefore(double erpm) const;
    void removeMaxErpmBefore() const;

    // "simple/modeBase/<id>/...": the controller's own limits, taken the
    // first time a mode is applied to it.
    struct ModeBase
    {
        double erpm = 0;
        double watt = 0;
        double inMax = 0;
    };
    std::optional<ModeBase> modeBase() const;
    void setModeBase(const ModeBase &base) const;
    // "simple/modeBase/<id>/share": the drive share the rider chose.
    std::optional<double> share() const;
    void setShare(double share) const;

    static QString maxErpmBeforeKey(int id);
    static QString modeBaseKey(int id, const char *name);

private:
    bool modeBaseIsMine() const;
    // Makes the mode-base group this controller's, dropping another's values.
    void claimModeBase() const;

    int mId;
    QString mUuid; // hexadecimal, empty when unknown
};

#endif // BRINDLOW_VEHICLE_CONTROLLERMEMORY_H
