#ifndef BRINDLOW_LOGS_RIDEFIGURES_H
#define BRINDLOW_LOGS_RIDEFIGURES_H

#include <QObject>
#include <QString>
#include <QVariantList>

// A ride's summary in plain words, from the log analysis model's statistics
// rows and ride statistics: which figures a rider is shown and how its peaks
// and sprints read.
class RideFigures : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The rows shown of `allRows` ([{name, value}]): all of them when
    // `showAll`, else the plain-word figures this ride has data for, in
    // their order and under their plain names.
    Q_INVOKABLE static QVariantList shownRows(const QVariantList &allRows, bool showAll);
    // Whether a statistics value holds data: not missing or "-", a time
    // with a digit other than 0, any other value not reading as 0.
    static bool hasData(const QString &value);

    // A peak's name as shown, translated; any other name as given.
    Q_INVOKABLE static QString peakName(const QString &what);
    // A peak's value and unit. Currents and power show their size (braking
    // and regen are negative); temperatures and voltages keep their sign.
    Q_INVOKABLE static QString peakValue(double value, const QString &unit);
    // A sprint's time: "%1 s" with one decimal.
    Q_INVOKABLE static QString sprintTime(double seconds);
};

#endif // BRINDLOW_LOGS_RIDEFIGURES_H
