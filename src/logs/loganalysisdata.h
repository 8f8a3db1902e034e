#ifndef BRINDLOW_LOGS_LOGANALYSISDATA_H
#define BRINDLOW_LOGS_LOGANALYSISDATA_H

#include "protocol/datatypes.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// One log opened for analysis: named columns with units and precisions, rows
// of doubles, the shown window with its map trace, and the GNSS settings the
// positions are measured with. A plain value; the log model owns one.
class LogAnalysisData
{
public:
    enum OpenResult { OpenOk = 0, OpenNotColumnCsv = 1, OpenFailed = 2, OpenCancelled = 3 };

    struct TracePoint
    {
        double x = 0;
        double y = 0;
        bool hasTime = false;
        QString timeText;
    };

    // The column CSV: "key:name:unit:precision:isRelative:isTimeStamp" header
    // cells and rows of fixed-point values, all joined by ";".
    // `progress`, when given, is told the fraction read now and then and
    // returns false to stop the read (OpenCancelled, the rows incomplete).
    OpenResult openCsv(const QByteArray &data, const std::function<bool(double)> &progress = {});
    QByteArray csv() const { return csvOf(rows); }
    QByteArray csvShown() const { return csvOf(shownRows); }
    QByteArray csvOf(const QList<QList<double>> &rows) const;

    void updateInds();
    void setFilter(bool filterOutliers, double maxHAcc, double maxDistKm);
    void setEnuRef(const double *llh);
    void enuRef(double *llh) const;

    // Realtime samples to the 52 columns of a converted log, with the GNSS
    // trip; and the completion of a log that came from elsewhere.
    void loadRealtime(const QList<LOG_DATA> &data);
    void generateMissingEntries();

    // The shown window and what the Logs page reads of it.
    void truncate(double start, double end);
    QList<double> times() const;
    QList<double> sampleAt(double t) const;
    QStringList valueTexts(const QList<double> &row) const;
    bool positionOf(const QList<double> &row, double *xy) const;
    // Whether every value but the time stamps is zero in every row: a log
    // recorded with nothing running, whose charts are flat lines.
    bool valuesAllZero() const;
    // Speeds in mph when `imperial`, as the unit preference says.
    QList<QPair<QString, QString>> statRows(bool imperial = false) const;
    static int placeLiveFix(const GNSS_DATA &fix, const double *reference, bool filterOutliers,
                            double maxHAcc, double maxDistKm, double *xy);

    // The columns of a converted realtime log, and one sample's row of them.
    static const QList<LOG_HEADER> &realtimeHeaders();
    static void appendRealtimeRow(QList<double> &row, const LOG_DATA &sample);

    // A precision read from a file is kept to what a double can show.
    static constexpr int maxPrecision = 17;

    QList<LOG_HEADER> headers;
    QList<QList<double>> rows;
    QList<QList<double>> shownRows;

    int indTDay = -1;
    int indTDayPos = -1;
    int indGnssHAcc = -1;
    int indGnssLat = -1;
    int indGnssLon = -1;
    int indGnssAlt = -1;
    int indTripRuxo = -1;
    int indTripRuxoAbs = -1;
    int indTripGnss = -1;
    int indCntWh = -1;
    int indCntWhChg = -1;
    int indCntAh = -1;
    int indCntAhChg = -1;
    int indRoll = -1;
    int indPitch = -1;
    int indYaw = -1;
    QList<int> faultColumns;

    bool filterOutliers = false;
    double maxHAcc = 0;
    double maxDistKm = 0;
    double enuReference[3] = {0, 0, 0};

    QList<TracePoint> trace;

    // For loaders that fill the rows themselves: start an empty log, and
    // measure the trip once every row is in.
    void clearLog();
    void computeRealtimeTrip();

private:
    void computeTripGnss();
    bool tripNeedsComputing() const;
    // Latitude, longitude and height ("gnss_alt" or 0) of a row; false when
    // the log has no position columns.
    bool rowFix(const QList<double> &row, double *llh) const;
    // "t_day", or "t_day_pos" without it; -1 when the log has neither.
    int timeColumn() const;
    static double horizontal(const double *a, const double *b);
};

#endif // BRINDLOW_LOGS_LOGANALYSISDATA_H
