#ifndef BRINDLOW_DASHBOARD_SPARKLINE_H
#define BRINDLOW_DASHBOARD_SPARKLINE_H

#include "pictureitem.h"

#include <QColor>
#include <QList>
#include <QPointer>

#include <span>

class SampleHistory;

// A rolling graph: the newest sample at the right edge, one step apart for
// `span` samples, the area under the line filled faintly, dotted guides at
// the quarters, and a dotted zero line when the scale starts below zero. The
// picture is drawn on the GUI thread when the samples, colours or size
// change and shown as it is on every frame. The samples are its own list, or
// a `history` kept elsewhere and read where it lies each time it grows.
class SparkLine : public PictureItem
{
    Q_OBJECT
    Q_PROPERTY(QList<qreal> samples READ samples WRITE setSamples NOTIFY samplesChanged)
    // Drawn in place of `samples` while set.
    Q_PROPERTY(SampleHistory *history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(qreal from READ from WRITE setFrom NOTIFY fromChanged)
    Q_PROPERTY(qreal to READ to WRITE setTo NOTIFY toChanged)
    Q_PROPERTY(bool autoScale READ autoScale WRITE setAutoScale NOTIFY autoScaleChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(QColor guideColor READ guideColor WRITE setGuideColor NOTIFY guideColorChanged)
    Q_PROPERTY(int span READ span WRITE setSpan NOTIFY spanChanged)
    Q_PROPERTY(bool zeroLine READ zeroLine WRITE setZeroLine NOTIFY zeroLineChanged)
    // The lowest sample (0 without samples), for scales that start there.
    Q_PROPERTY(qreal lowest READ lowest NOTIFY lowestChanged)

public:
    explicit SparkLine(QQuickItem *parent = nullptr);

    QList<qreal> samples() const;
    void setSamples(const QList<qreal> &samples);
    SampleHistory *history() const { return mHistory; }
    void setHistory(SampleHistory *history);
    qreal from() const { return mFrom; }
    void setFrom(qreal from);
    qreal to() const { return mTo; }
    void setTo(qreal to);
    bool autoScale() const { return mAutoScale; }
    void setAutoScale(bool on);
    QColor lineColor() const { return mLineColor; }
    void setLineColor(const QColor &c);
    QColor guideColor() const { return mGuideColor; }
    void setGuideColor(const QColor &c);
    int span() const { return mSpan; }
    void setSpan(int span);
    bool zeroLine() const { return mZeroLine; }
    void setZeroLine(bool on);
    qreal lowest() const { return mLowest; }

    // The picture of these samples at this size, in logical pixels times
    // `scale`.
    QImage render(const QSize &size, qreal scale) const override;

Q_SIGNALS:
    void samplesChanged();
    void historyChanged();
    void lowestChanged();
    void fromChanged();
    void toChanged();
    void autoScaleChanged();
    void lineColorChanged();
    void guideColorChanged();
    void spanChanged();
    void zeroLineChanged();

private:
    // The samples drawn: the history's while one is set, else the list's.
    std::span<const qreal> values() const;
    // After the samples drawn changed.
    void takeSamples();
    // A picture of this size to draw on, one of the last ones where nothing
    // else holds it any more: no allocation per sample.
    QImage canvas(const QSize &pixels) const;
    // Clears the picture (it may hold an earlier graph) and draws the
    // guides, the fill and the line on it.
    void draw(QImage &picture, const QSize &size) const;

    QList<qreal> mSamples;
    QPointer<SampleHistory> mHistory;
    qreal mFrom = 0;
    qreal mTo = 1;
    bool mAutoScale = true;
    QColor mLineColor{QStringLiteral("#49e07a")};
    QColor mGuideColor{QStringLiteral("#1d3a26")};
    int mSpan = 300;
    bool mZeroLine = false;
    qreal mLowest = 0;
    // The pictures drawn last: the one shown and the one before.
    mutable QImage mCanvases[2];
    mutable int mNextCanvas = 0;
};

#endif // BRINDLOW_DASHBOARD_SPARKLINE_H
