/*
 * Accepts or refuses typed number text in one pass, without ever answering Intermediate: "", "-"
 * and "." are all Acceptable, so code reading the text must cope with them.
 */
#include "decimaltextvalidator.h"

QValidator::State DecimalTextValidator::validate(QString &input, int &pos) const
{
    qsizetype i = 0;
    if (i < input.size() && (input[i] == u'-' || input[i] == u'+'))
        ++i;
    bool separatorSeen = false;
    for (; i < input.size(); ++i) {
        const QChar c = input[i];
        if (c >= u'0' && c <= u'9')
            continue;
        if ((c == u'.' || c == u',') && !separatorSeen) {
            separatorSeen = true;
            continue;
        }
        // As Qt's validators do with text they refuse.
        pos = int(input.size());
        return Invalid;
    }
    return Acceptable;
}
