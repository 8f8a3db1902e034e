#ifndef BRINDLOW_TESTS_PARTEDFIGURES_H
#define BRINDLOW_TESTS_PARTEDFIGURES_H

#include <QQuickItem>
#include <QRegularExpression>
#include <QStringList>

// The texts shown under `root` in which a figure and its "%" are parted by a
// space a line may break at ("0 %"): in a narrow window the unit can end up
// alone at the start of the next line. A no-break space keeps them together.
inline QStringList partedFigures(QQuickItem *root)
{
    static const QRegularExpression parted(QStringLiteral("\\d[ \\t]+%"));
    QStringList found;
    QList<QQuickItem *> items{root};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (!item->isVisible())
            continue;
        const QString text = item->inherits("QQuickText") ? item->property("text").toString() : QString();
        if (parted.match(text).hasMatch())
            found << text;
        items.append(item->childItems());
    }
    return found;
}

#endif // BRINDLOW_TESTS_PARTEDFIGURES_H
