#ifndef BRINDLOW_SETUP_SETUPFAILURE_H
#define BRINDLOW_SETUP_SETUPFAILURE_H

#include <QString>

// Why a blocking set-up operation stopped, under the title the user reads it
// with: one call may stop at several steps, each worded under its own title
// ("FW Versions", "Read Motor Configuration"...). Empty when nothing was
// refused; the caller decides how to show it. An operation that goes on to
// tidy up after a failure keeps the first reason: the one that stopped it.
struct SetupFailure
{
    QString title;
    QString text;

    bool isEmpty() const { return text.isEmpty(); }

    // Records a reason into `failure` (when the caller asked for one) unless
    // it already holds an earlier one.
    static void note(SetupFailure *failure, const QString &title, const QString &text)
    {
        if (failure && failure->isEmpty())
            *failure = {title, text};
    }
};

#endif // BRINDLOW_SETUP_SETUPFAILURE_H
