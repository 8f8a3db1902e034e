#ifndef BRINDLOW_PACKAGES_LISPTEXT_H
#define BRINDLOW_PACKAGES_LISPTEXT_H

#include <QString>

// What the code transfer reads in LispBM source text: the reduced form an
// upload may send (comments, indentation and blank lines gone) and the
// import lines, whose files are packed behind the script.
class LispText
{
public:
    // Each line cut at its first ";" outside a string ("..." toggles; a
    // backslash does not escape), spaces and tabs trimmed at both ends,
    // empty lines dropped; every kept line ends in "\n".
    static QString reduce(const QString &text);

    // Whether `line` is an import line `(import "path" 'tag)`, in any
    // letter case and with blanks after the parenthesis. Fills path and tag;
    // `invalid` tells an import line whose path or tag cannot be used.
    static bool importFromLine(QString line, QString &path, QString &tag, bool &invalid);
};

#endif // BRINDLOW_PACKAGES_LISPTEXT_H
