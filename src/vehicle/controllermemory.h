#ifndef BRINDLOW_VEHICLE_CONTROLLERMEMORY_H
#define BRINDLOW_VEHICLE_CONTROLLERMEMORY_H

#include <QByteArray>
#include <QString>

#include <optional>

class QSettings;

// What the simple interface remembers of each controller of a vehicle, kept
// in the settings under its controller id (-1 the connected board, else its
// CAN id): the top speed from before a speed limit, and the limits from
// before any ride mode with the rider's drive share.
//
// An id says nothing of which controller it is: another vehicle connected
// later has a -1 as well. So each group also records the UUID of the
// controller it was taken from, and a group recorded for another UUID counts
// as absent; writing to it starts it afresh for the new controller.
//
// It works on the settings object of the operation that visits the
// controllers, so a run opens the settings once, not once per controller.
// What it records reaches the disk with that object's sync (keep()), which
// comes before a controller's own values are overwritten.
class ControllerMemory
{
public:
    ControllerMemory(QSettings &settings, int id, const QByteArray &uuid)
        : mSettings(settings)
        , mId(id)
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

    // Writes what `settings` records to the disk and waits for it; false
    // when it could not be written.
    static bool keep(QSettings &settings);
    // Why a controller (or, with no id, the vehicle) was left unchanged.
    static QString notKeptText(int id);
    static QString notKeptText();

    static QString maxErpmBeforeKey(int id);
    static QString modeBaseKey(int id, const char *name);

private:
    bool modeBaseIsMine() const;
    // Makes the mode-base group this controller's, dropping another's values.
    void claimModeBase() const;

    QSettings &mSettings;
    int mId;
    QString mUuid; // hexadecimal, empty when unknown
};

#endif // BRINDLOW_VEHICLE_CONTROLLERMEMORY_H
