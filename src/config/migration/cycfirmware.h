#ifndef BRINDLOW_CONFIG_MIGRATION_CYCFIRMWARE_H
#define BRINDLOW_CONFIG_MIGRATION_CYCFIRMWARE_H

#include <QString>
#include <QStringList>

// Tells from the hardware name a CYC controller reports which of our builds
// for CYC hardware fits it, and explains it when that cannot be told.
class CycFirmware
{
public:
    struct Match
    {
        bool recognised = false;
        QString model;
        QStringList builds;
        QStringList candidates;
        QString reason;
        QString hardwareName;

        // The text for the firmware page; empty when the name is not recognised.
        QString note() const;
    };

    static Match forHwName(const QString &hwName);
    // Whether a firmware group (build names joined by "_o_") fits the name.
    static bool groupFits(const QString &group, const QString &hwName);
};

#endif // BRINDLOW_CONFIG_MIGRATION_CYCFIRMWARE_H
