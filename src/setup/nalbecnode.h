#ifndef BRINDLOW_SETUP_NALBECNODE_H
#define BRINDLOW_SETUP_NALBECNODE_H

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>

// One input-output node on the CAN bus (a board whose hardware name holds
// "nalbec"): four inputs (throttle, brake levers and switches, kill switch,
// pedal sensor, indicator and horn switches) and four outputs (lamps,
// horn). It answers "(send-settings)" with a settings line "cf2 ..." and
// "(send-status)" with a status line "st2 ..."; this record keeps what the
// last lines said and words it for the inputs page. Its texts are fixed.
struct NalbecNode
{
    static constexpr int heardWithinMs = 3000;
    static constexpr int settingsFields = 10;
    static constexpr int statusFields = 22;
    static constexpr int statusFieldsWithOutputs = 26;

    int canId = -1;
    bool haveSettings = false;
    int node = -1; // 0 to 3 shown as 1 to 4
    std::array<int, 4> inputFunctions{};
    std::array<int, 4> outputFunctions{};
    bool haveStatus = false;
    QStringList status; // every field of the last status line
    qint64 lastHeardMs = 0;

    // Takes a settings or status line; false, changing nothing, for any
    // other line or one with too few fields.
    bool parseLine(const QString &line, qint64 nowMs);
    QVariantMap toMap(qint64 nowMs) const;

    static QString inName(int function);
    static QString outName(int function);
    // An input's reading from its function code and state word.
    static QString reading(int function, int, int state);
};

#endif // BRINDLOW_SETUP_NALBECNODE_H
