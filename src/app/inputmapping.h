#ifndef BRINDLOW_APP_INPUTMAPPING_H
#define BRINDLOW_APP_INPUTMAPPING_H

#include "config/configparams.h"

#include <QObject>
#include <QPointer>
#include <QString>

// The range of one throttle input, learned from live readings: the user
// moves the throttle to both ends and leaves it in the middle. The first
// reading after a reset starts the range; later ones widen it. A reading in
// the middle half of the range is taken as the centre; any other reading
// puts the centre halfway between the ends.
class InputRange
{
public:
    // Takes one reading; `withCenter` false learns only the two ends.
    void take(double value, bool withCenter = true);
    void reset();

    double now = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double center = 0.0;
    bool resetDone = true;
};

// What the mapping tools of the app configuration share: the learned values
// as properties, the text the tool shows, whether the mapping may be
// written, and storing it into the app configuration it is given. The pages
// send the requests, feed the replies in and write the configuration.
class InputMapping : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConfigParams *appConfig READ appConfig WRITE setAppConfig NOTIFY appConfigChanged)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool valid READ isValid NOTIFY changed)
    Q_PROPERTY(bool resetDone READ resetDone NOTIFY changed)

public:
    using QObject::QObject;

    ConfigParams *appConfig() const { return mAppConfig; }
    void setAppConfig(ConfigParams *config);

    virtual QString text() const = 0;
    // The mapping spans a usable range and may be written.
    virtual bool isValid() const = 0;
    virtual bool resetDone() const = 0;

    // Forgets the learned values; the next reading starts them again.
    Q_INVOKABLE virtual void reset() = 0;
    // Stores the learned values in the app configuration (through its update
    // rules, so open editors follow) when the mapping is valid and a
    // configuration is set. False, and nothing stored, otherwise.
    Q_INVOKABLE bool store();

Q_SIGNALS:
    void changed();
    void appConfigChanged();

protected:
    virtual void storeInto(ConfigParams *config) const = 0;

private:
    QPointer<ConfigParams> mAppConfig;
};

// A servo-style pulse input, in milliseconds of pulse length. The controller
// decodes the pulse into a value from -1 to 1.
class PpmMapping : public InputMapping
{
    Q_OBJECT
    Q_PROPERTY(double valueNow READ valueNow NOTIFY changed)
    Q_PROPERTY(double msNow READ msNow NOTIFY changed)
    Q_PROPERTY(double msMin READ msMin NOTIFY changed)
    Q_PROPERTY(double msMax READ msMax NOTIFY changed)
    Q_PROPERTY(double msCenter READ msCenter NOTIFY changed)

public:
    // A mapping must span more than this many microseconds.
    static constexpr int minSpanUs = 400;

    using InputMapping::InputMapping;

    double valueNow() const { return mValue; }
    double msNow() const { return mPulse.now; }
    double msMin() const { return mPulse.minimum; }
    double msMax() const { return mPulse.maximum; }
    double msCenter() const { return mPulse.center; }

    QString text() const override;
    bool isValid() const override { return spanValid(mPulse.minimum, mPulse.maximum); }
    bool resetDone() const override { return mPulse.resetDone; }

    // One decoded reading: the value and the last pulse length in ms.
    Q_INVOKABLE void take(double value, double pulseMs);
    Q_INVOKABLE void reset() override;

    // Compared in whole microseconds: 0.9 to 1.3 ms is exactly 0.4 ms and
    // refused, where the difference of the doubles would say otherwise for
    // some pairs (1.2 to 1.6 ms above, 1.0 to 1.4 ms below).
    static bool spanValid(double minMs, double maxMs);

protected:
    void storeInto(ConfigParams *config) const override;

private:
    InputRange mPulse;
    double mValue = 0.0;
};

// Two analogue inputs, in volts. The controller decodes each into a value
// from 0 to 1; the second input learns only its two ends.
class AdcMapping : public InputMapping
{
    Q_OBJECT
    Q_PROPERTY(double valueNow READ valueNow NOTIFY changed)
    Q_PROPERTY(double valueNow2 READ valueNow2 NOTIFY changed)
    Q_PROPERTY(double vNow READ vNow NOTIFY changed)
    Q_PROPERTY(double vNow2 READ vNow2 NOTIFY changed)
    Q_PROPERTY(double vMin READ vMin NOTIFY changed)
    Q_PROPERTY(double vMax READ vMax NOTIFY changed)
    Q_PROPERTY(double vCenter READ vCenter NOTIFY changed)
    Q_PROPERTY(double vMin2 READ vMin2 NOTIFY changed)
    Q_PROPERTY(double vMax2 READ vMax2 NOTIFY changed)

public:
    using InputMapping::InputMapping;

    double valueNow() const { return mValue; }
    double valueNow2() const { return mValue2; }
    double vNow() const { return mInput.now; }
    double vNow2() const { return mInput2.now; }
    double vMin() const { return mInput.minimum; }
    double vMax() const { return mInput.maximum; }
    double vCenter() const { return mInput.center; }
    double vMin2() const { return mInput2.minimum; }
    double vMax2() const { return mInput2.maximum; }

    QString text() const override;
    // The first input's maximum lies above its minimum: a reset mapping
    // (all zeros) would leave the throttle without a range.
    bool isValid() const override { return mInput.maximum > mInput.minimum; }
    bool resetDone() const override { return mInput.resetDone; }

    Q_INVOKABLE void take(double value, double voltage, double value2, double voltage2);
    Q_INVOKABLE void reset() override;

protected:
    void storeInto(ConfigParams *config) const override;

private:
    InputRange mInput;
    InputRange mInput2;
    double mValue = 0.0;
    double mValue2 = 0.0;
};

#endif // BRINDLOW_APP_INPUTMAPPING_H
