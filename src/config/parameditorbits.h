#ifndef BRINDLOW_CONFIG_PARAMEDITORBITS_H
#define BRINDLOW_CONFIG_PARAMEDITORBITS_H

#include "config/parameditortarget.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

// What the editor of one bitfield parameter shows: a check box per bit 0 to 7,
// labelled by the parameter's bit names ("B0" to "B7" where a name is
// missing), a bit named "unused" (any case) hidden, and the panel's height for
// the boxes shown in two columns.
class ParamEditorBits : public ParamEditorTarget
{
    Q_OBJECT
    Q_PROPERTY(QStringList labels READ labels NOTIFY layoutChanged)
    Q_PROPERTY(QList<bool> shown READ shown NOTIFY layoutChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY layoutChanged)
    Q_PROPERTY(int height READ height NOTIFY layoutChanged)

public:
    static constexpr int bitCount = 8;

    explicit ParamEditorBits(QObject *parent = nullptr);

    QStringList labels() const { return mLabels; }
    QList<bool> shown() const { return mShown; }
    int shownCount() const;
    int height() const { return heightFor(shownCount()); }

    // Whether bit `bit` of `value` is set.
    Q_INVOKABLE static bool isSet(int value, int bit);
    // The value whose bit i is set when checked[i] is true.
    Q_INVOKABLE static int valueOf(const QVariantList &checked);

    // The panel height for `boxes` boxes in two columns: 120 for one row,
    // 40 more for each further row.
    static int heightFor(int boxes);
    static QStringList labelsFor(const QStringList &bitNames);

Q_SIGNALS:
    void layoutChanged();

protected:
    void update() override;

private:
    QStringList mLabels;
    QList<bool> mShown;
};

#endif // BRINDLOW_CONFIG_PARAMEDITORBITS_H
