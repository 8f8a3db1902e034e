#ifndef BRINDLOW_SESSION_LIMITPROFILES_H
#define BRINDLOW_SESSION_LIMITPROFILES_H

#include "protocol/datatypes.h"

#include <QList>
#include <QObject>
#include <QVariantList>

class ConfigParams;

// The user's named motor-limit profiles: an ordered list kept in the
// session's settings, the conversion between a profile (speeds in m/s) and
// the motor configuration (speeds in ERPM), and the texts a profile card
// shows. The list itself lives in SessionSettings, so storing the settings
// stores it.
class LimitProfiles : public QObject
{
    Q_OBJECT

public:
    // A power limit beyond these counts as none.
    static constexpr double noPowerLimitAbove = 1400000.0;
    static constexpr double kmhPerMs = 3.6;
    static constexpr double mphPerKmh = 0.621371192;

    LimitProfiles(QList<MCCONF_TEMP> *list, ConfigParams *mcConfig, QObject *parent = nullptr);

    static MCCONF_TEMP defaultProfile();

    QVariantList all() const;
    int count() const { return int(mList->size()); }
    // The profile at `index`, or the default profile outside the list.
    MCCONF_TEMP at(int index) const;

    // Each emits profilesUpdated() when it changed the list, and only then.
    void add(const MCCONF_TEMP &profile);
    void clear();
    void remove(int index);
    void moveUp(int index);
    void moveDown(int index);
    void replace(int index, const MCCONF_TEMP &profile);

    // Whether the motor configuration holds the limits of the profile at
    // `index`, each within 1e-4 relative. False when the configuration gives
    // no usable speed factor.
    bool isInUse(int index) const;
    // Writes the profile's eight limits into the motor configuration. Does
    // nothing and returns false when the wheel, gear and poles give no usable
    // speed factor.
    bool writeToMotorConfig(const MCCONF_TEMP &profile);
    // `base` with the limits of the motor configuration; its speeds stay
    // when the configuration gives no usable speed factor.
    Q_INVOKABLE MCCONF_TEMP fromMotorConfig(const MCCONF_TEMP &base) const;

    // What a card shows, four lines, or six with a power limit.
    static QString cardText(const MCCONF_TEMP &profile, bool imperial);
    Q_INVOKABLE QString cardText(int index, bool imperial) const { return cardText(at(index), imperial); }
    Q_INVOKABLE bool hasPowerLimit(const MCCONF_TEMP &profile) const;
    // A speed in m/s as km/h or mph, and back.
    Q_INVOKABLE double speedShown(double metresPerSecond, bool imperial) const;
    Q_INVOKABLE double speedFromShown(double shown, bool imperial) const;

    // The text shown when the motor configuration gives no speed factor.
    static QString noSpeedFactorText();

    // The operations as the profile pages call them.
    Q_INVOKABLE QVariantList getProfiles() const { return all(); }
    Q_INVOKABLE void addProfile(const QVariant &profile) { add(profile.value<MCCONF_TEMP>()); }
    Q_INVOKABLE void clearProfiles() { clear(); }
    Q_INVOKABLE void deleteProfile(int index) { remove(index); }
    Q_INVOKABLE void moveProfileUp(int index) { moveUp(index); }
    Q_INVOKABLE void moveProfileDown(int index) { moveDown(index); }
    Q_INVOKABLE MCCONF_TEMP getProfile(int index) const { return at(index); }
    Q_INVOKABLE void updateProfile(int index, const QVariant &profile)
    {
        replace(index, profile.value<MCCONF_TEMP>());
    }
    Q_INVOKABLE MCCONF_TEMP createMcconfTemp() const { return defaultProfile(); }
    Q_INVOKABLE bool isProfileInUse(int index) const { return isInUse(index); }
    // Shows a status instead when the motor configuration gives no speed factor.
    Q_INVOKABLE void updateMcconfFromProfile(const MCCONF_TEMP &profile);

Q_SIGNALS:
    void profilesUpdated();
    void statusMessage(const QString &msg, bool isGood);

private:
    bool inList(int index) const { return index >= 0 && index < mList->size(); }

    QList<MCCONF_TEMP> *mList;
    ConfigParams *mMcConfig;
};

#endif // BRINDLOW_SESSION_LIMITPROFILES_H
