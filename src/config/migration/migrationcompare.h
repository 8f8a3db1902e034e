#ifndef BRINDLOW_CONFIG_MIGRATION_MIGRATIONCOMPARE_H
#define BRINDLOW_CONFIG_MIGRATION_MIGRATIONCOMPARE_H

#include "config/configparams.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Value comparison and rename mapping between two layouts of a configuration.
namespace MigrationCompare {

// Whether two records hold the same value. The kind of a decides; callers
// compare the types first. Doubles sent as scaled integers are the same
// within one step of the wire encoding, other doubles within a relative
// 1e-6 (absolute 1e-12 near zero).
bool sameValue(const ConfigParam &a, const ConfigParam &b);

// The old set's values of parameters that the new layout renamed, converted
// and stored in copies of the new records, by new name. Old names used are
// appended to consumed when it is given.
QMap<QString, ConfigParam> renamedInto(ConfigParams &oldSet, ConfigParams &newSet, QStringList *consumed);

} // namespace MigrationCompare

#endif // BRINDLOW_CONFIG_MIGRATION_MIGRATIONCOMPARE_H
