/*
 * Stores a copy of each record as its signal arrives, and only then announces the change, so a
 * slot that reads the getter at once finds the new record.
 */
#include "latestvalues.h"

#include "commands/commands.h"

LatestValues::LatestValues(Commands *commands, QObject *parent)
    : QObject(parent)
{
    // Values and mask share one change signal, so both are set before it is emitted.
    connect(commands, &Commands::valuesReceived, this, [this](const MC_VALUES &values, unsigned int mask) {
        mValues = values;
        mValuesMask = mask;
        Q_EMIT valuesChanged();
    });
    // The mask is dropped here, as for the IMU values and statistics; only the realtime values
    // keep theirs.
    connect(commands, &Commands::valuesSetupReceived, this, [this](const SETUP_VALUES &values, unsigned int) {
        mSetup = values;
        Q_EMIT setupValuesChanged();
    });
    connect(commands, &Commands::valuesImuReceived, this, [this](const IMU_VALUES &values, unsigned int) {
        mImu = values;
        Q_EMIT imuValuesChanged();
    });
    connect(commands, &Commands::bmsValuesRx, this, [this](const BMS_VALUES &values) {
        mBms = values;
        Q_EMIT bmsValuesChanged();
    });
    connect(commands, &Commands::statsRx, this, [this](const STAT_VALUES &values, unsigned int) {
        mStats = values;
        Q_EMIT statValuesChanged();
    });
}
