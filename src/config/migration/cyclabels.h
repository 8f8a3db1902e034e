#ifndef BRINDLOW_CONFIG_MIGRATION_CYCLABELS_H
#define BRINDLOW_CONFIG_MIGRATION_CYCLABELS_H

#include <QString>
#include <QStringList>

class ConfigParams;

// Shows CYC's own names for the fields that CYC builds of firmware 5.3 reuse
// for their own settings, and makes read-only the fields whose use on a build
// is not known. Only long names, descriptions and read-only flags change.
class CycLabels
{
public:
    enum Kind { NotCyc = 0, Relabelled = 1, UnknownBuild = 2 };

    struct Result
    {
        qint32 kind = NotCyc;
        QString hardwareName;
        QString labelSet;
        QStringList branches;
        qint32 relabelled = 0;
        qint32 readOnly = 0;

        // The text for the status line; empty when nothing was done.
        QString note() const;
    };

    static bool isCycName(const QString &hwName);
    static QString labelSetFor(const QString &hwName, QStringList *branches = nullptr);
    static Result apply(ConfigParams *appconf, ConfigParams *mcconf, const QString &hwName, int fwMajor,
                        int fwMinor);
};

#endif // BRINDLOW_CONFIG_MIGRATION_CYCLABELS_H
