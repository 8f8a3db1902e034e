#ifndef BRINDLOW_CONFIG_PARAMEDITORNUMBERS_H
#define BRINDLOW_CONFIG_PARAMEDITORNUMBERS_H

#include "config/parameditortarget.h"

// What the editor of one double or int parameter shows and stores: the range,
// decimals and step of its value box in shown units (value × editor scale),
// the range of its percentage box, and the conversions both ways.
//
// The value box counts in 32-bit integers scaled by 10^decimals, so the range
// and every value it is given are kept within what it can count: fewer
// decimals where the range needs them, the range itself held to the count's
// limit at no decimals. Int parameters store the nearest integer.
class ParamEditorNumbers : public ParamEditorTarget
{
    Q_OBJECT
    Q_PROPERTY(bool isInteger READ isInteger NOTIFY limitsChanged)
    Q_PROPERTY(int decimals READ decimals NOTIFY limitsChanged)
    Q_PROPERTY(double from READ from NOTIFY limitsChanged)
    Q_PROPERTY(double to READ to NOTIFY limitsChanged)
    Q_PROPERTY(double step READ step NOTIFY limitsChanged)
    Q_PROPERTY(double percentBase READ percentBase NOTIFY limitsChanged)
    Q_PROPERTY(int percentFrom READ percentFrom NOTIFY limitsChanged)
    Q_PROPERTY(int percentTo READ percentTo NOTIFY limitsChanged)

public:
    // The largest count a value box holds.
    static constexpr double maxCount = 2147483647.0;
    // Decimals an int editor shows at most for its scale.
    static constexpr int maxScaleDecimals = 6;

    explicit ParamEditorNumbers(QObject *parent = nullptr);

    bool isInteger() const { return mInteger; }
    int decimals() const { return mDecimals; }
    double from() const { return mFrom; }
    double to() const { return mTo; }
    double step() const { return mStep; }
    double percentBase() const { return mPercentBase; }
    int percentFrom() const { return mPercentFrom; }
    int percentTo() const { return mPercentTo; }

    // A stored value as the value box shows it, held to the box's range.
    Q_INVOKABLE double shown(double stored) const;
    // A stored value as the percentage box shows it, held to its range.
    Q_INVOKABLE int percent(double stored) const;
    // The value to store for what the value box shows (int kinds: the
    // nearest integer).
    Q_INVOKABLE double storedFromShown(double shown) const;
    // The value to store for what the percentage box shows.
    Q_INVOKABLE double storedFromPercent(double percent) const;

    // The 100 % point: |max| when it exceeds min (signed), else |min|.
    static double percentBaseOf(double min, double max);
    // The decimals a value box may show for a range: the wanted ones, fewer
    // where a bound's count would leave the 32-bit range.
    static int fittingDecimals(double from, double to, int wanted);
    // The largest magnitude a box with these decimals counts.
    static double countLimit(int decimals);
    // The decimals that show every multiple of an int's editor scale
    // exactly (1: 0, 0.001: 3, 0.5: 1), at most maxScaleDecimals.
    static int decimalsOfScale(double scale);
    // The nearest integer, held to the 32-bit range (NaN gives 0).
    static int nearestInt(double value);

Q_SIGNALS:
    void limitsChanged();

protected:
    void update() override;

private:
    double scaled(double stored) const { return stored * mScale; }

    bool mInteger = false;
    double mScale = 1.0;
    int mDecimals = 0;
    double mFrom = 0.0;
    double mTo = 0.0;
    double mStep = 1.0;
    double mPercentBase = 0.0;
    int mPercentFrom = 0;
    int mPercentTo = 0;
};

#endif // BRINDLOW_CONFIG_PARAMEDITORNUMBERS_H
