#ifndef BRINDLOW_APP_DECIMALTEXTVALIDATOR_H
#define BRINDLOW_APP_DECIMALTEXTVALIDATOR_H

#include <QValidator>

// The text of a real number as it is typed into a spin box: an optional
// sign, digits, at most one point or comma, digits. Every part may be
// missing, so each step of typing stays acceptable; anything else is
// refused. Written out rather than as a regular expression: the spin boxes
// that use it are on pages built at start, and a pattern would load the
// regular-expression engine for the whole run.
class DecimalTextValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
};

#endif // BRINDLOW_APP_DECIMALTEXTVALIDATOR_H
