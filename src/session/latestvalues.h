#ifndef BRINDLOW_SESSION_LATESTVALUES_H
#define BRINDLOW_SESSION_LATESTVALUES_H

#include "protocol/datatypes.h"

#include <QObject>

class Commands;

// The newest value record of each kind the controller sent in this run:
// realtime values, setup values, IMU values, battery values and statistics.
// The session owns one; pages bind to its properties and the realtime-data
// log reads from it like any other consumer. Records stay as they were when
// the link drops, so a page keeps showing the last reading.
class LatestValues : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MC_VALUES values READ values NOTIFY valuesChanged)
    Q_PROPERTY(unsigned int valuesMask READ valuesMask NOTIFY valuesChanged)
    Q_PROPERTY(SETUP_VALUES setupValues READ setupValues NOTIFY setupValuesChanged)
    Q_PROPERTY(IMU_VALUES imuValues READ imuValues NOTIFY imuValuesChanged)
    Q_PROPERTY(BMS_VALUES bmsValues READ bmsValues NOTIFY bmsValuesChanged)
    Q_PROPERTY(STAT_VALUES statValues READ statValues NOTIFY statValuesChanged)

public:
    explicit LatestValues(Commands *commands, QObject *parent = nullptr);

    MC_VALUES values() const { return mValues; }
    unsigned int valuesMask() const { return mValuesMask; }
    SETUP_VALUES setupValues() const { return mSetup; }
    IMU_VALUES imuValues() const { return mImu; }
    BMS_VALUES bmsValues() const { return mBms; }
    STAT_VALUES statValues() const { return mStats; }

Q_SIGNALS:
    void valuesChanged();
    void setupValuesChanged();
    void imuValuesChanged();
    void bmsValuesChanged();
    void statValuesChanged();

private:
    MC_VALUES mValues;
    unsigned int mValuesMask = 0;
    SETUP_VALUES mSetup;
    IMU_VALUES mImu;
    BMS_VALUES mBms;
    STAT_VALUES mStats;
};

#endif // BRINDLOW_SESSION_LATESTVALUES_H
