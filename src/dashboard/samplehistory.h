#ifndef BRINDLOW_DASHBOARD_SAMPLEHISTORY_H
#define BRINDLOW_DASHBOARD_SAMPLEHISTORY_H

#include <QList>
#include <QObject>

#include <span>
#include <vector>

// The last `span` samples of one figure, oldest first, for the graphs that
// show it. A sample goes in with push(): nothing is copied per sample, and a
// graph reads the samples where they lie (values()).
class SampleHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int span READ span WRITE setSpan NOTIFY spanChanged)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // The newest sample, 0 without samples.
    Q_PROPERTY(qreal latest READ latest NOTIFY changed)
    // A copy of the samples, oldest first (for inspection; graphs use values()).
    Q_PROPERTY(QList<qreal> samples READ samples NOTIFY changed)

public:
    explicit SampleHistory(QObject *parent = nullptr);

    int span() const { return mSpan; }
    // Keeps the newest samples that fit a smaller span.
    void setSpan(int span);
    int count() const { return int(values().size()); }
    qreal latest() const { return mValues.empty() ? 0 : mValues.back(); }
    QList<qreal> samples() const;
    // The samples, oldest first, valid until the next push().
    std::span<const qreal> values() const;

    // Adds the newest sample, dropping the oldest once `span` are held.
    Q_INVOKABLE void push(qreal value);
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void changed();
    void spanChanged();

private:
    int mSpan = 240;
    // The samples held end at the back; the oldest ones past `span` are
    // dropped in one move once twice `span` are stored, so a push costs the
    // same on average whatever the span.
    std::vector<qreal> mValues;
};

#endif // BRINDLOW_DASHBOARD_SAMPLEHISTORY_H
