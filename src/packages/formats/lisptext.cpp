/*
 * Works on LispBM source as plain text, line by line, without parsing the language. reduce and
 * importFromLine are independent of each other and keep no state, so they can be called in any
 * order.
 */
#include "lisptext.h"

#include <QStringList>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line.at(start)))
        ++start;
    while (end > start && isBlank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QString LispText::reduce(const QString &text)
{
    QString out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        bool inString = false;
        qsizetype cut = line.size();
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('"')) {
                inString = !inString;
            } else if (c == QLatin1Char(';') && !inString) {
                cut = i;
                break;
            }
        }
        // For example, `  (foo "a;b") ; note` is cut at the second semicolon, as the first is
        // inside quotes, and leaves `(foo "a;b")`.
        const QString kept = trimBlanks(line.left(cut));
        if (!kept.isEmpty()) {
            out += kept;
            out += QLatin1Char('\n');
        }
    }
    return out;
}

bool LispText::importFromLine(QString line, QString &path, QString &tag, bool &invalid)
{
    invalid = false;
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == QLatin1Char(' '))
        ++start;
    line.remove(0, start);
    // Drops one space per turn, so "(   import" becomes "(import" before the prefix test.
    while (line.startsWith(QLatin1String("( ")))
        line.remove(1, 1);
    if (!line.startsWith(QLatin1String("(import "), Qt::CaseInsensitive))
        return false;

    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    if (first > 0 && first < last) {
        path = line.mid(first + 1, last - first - 1);
        // The tag is whatever follows the last quote. For `(import "a.bin" 'data) ; x` the
        // removals leave "data;x", and the cut at the semicolon gives "data".
        tag = line.mid(last + 1);
        tag.remove(QLatin1Char('\r'));
        tag.remove(QLatin1Char(' '));
        tag.remove(QLatin1Char(')'));
        tag.remove(QLatin1Char('\''));
        const qsizetype comment = tag.indexOf(QLatin1Char(';'));
        if (comment >= 0)
            tag.truncate(comment);
    } else {
        invalid = true;
    }
    // Also catches an empty path between two adjacent quotes. The result is still true, so that
    // the caller can report a bad import line instead of passing over it as ordinary code.
    if (path.isEmpty() || tag.isEmpty())
        invalid = true;
    return true;
}
