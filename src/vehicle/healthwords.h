#ifndef BRINDLOW_VEHICLE_HEALTHWORDS_H
#define BRINDLOW_VEHICLE_HEALTHWORDS_H

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What a rider reads about a controller's health: its recorded faults and
// its throttle guard, in plain words with what to check. The words of every
// fault code and throttle wiring fault are the rows of one table here; the
// Health page only lays out what these functions return.
class HealthWords : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The text the "faults" terminal command printed, as
    // {active: code in force or "", faults: [{code, current, voltage, rpm,
    // duty}]}; a number a fault's lines did not give is absent.
    Q_INVOKABLE static QVariantMap parseFaults(const QString &text);

    // A fault code (with or without "FAULT_CODE_") as {meaning, advice}.
    // A code not in the table reads as its words in lower case, with a
    // pointer to the Advanced interface.
    Q_INVOKABLE static QVariantMap faultWords(const QString &code);
    // "At the time: ..." with the numbers a fault has; empty with none.
    Q_INVOKABLE static QString faultMoment(const QVariantMap &fault);
    // The bold line of one controller: its error, the fault in force, or
    // how many faults it recorded since power-up.
    Q_INVOKABLE static QString statusLine(const QVariantMap &entry);
    // The throttle guard's state (ThrottleStatus::toMap()) as {headline,
    // detail}; an empty map when there is nothing to say.
    Q_INVOKABLE static QVariantMap throttleText(const QVariantMap &status);
    // A throttle wiring fault ("low", "high", "spike") as {headline, advice};
    // empty for any other name.
    Q_INVOKABLE static QVariantMap wiringWords(const QString &fault);
};

#endif // BRINDLOW_VEHICLE_HEALTHWORDS_H
