#ifndef BRINDLOW_LOGS_LOGCHART_H
#define BRINDLOW_LOGS_LOGCHART_H

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPolygonF>
#include <QQuickItem>
#include <QString>
#include <QVariantList>

class LogAnalysisModel;

// One chart of the Logs page: the envelopes of some columns of the model's
// log over a window of time, one line per column, with the grid, the range
// labels of the first two and the cursor. In overview form (the range bar)
// it draws only the highs of the first column, stretched to its height.
//
// The picture is drawn on the GUI thread when the window, the fields or the
// log change (in updatePolish, so once per frame however many changes came);
// the scene graph shows it as a texture, with the cursor as a line over it. While `active` is false (the
// chart is scrolled far out of view) nothing is drawn, and the chart catches
// up once it is active again. A chart draws only while the window's frame
// has time left (FrameBudget): a page of many charts, or charts of a log
// just taken over, fill in over a few frames instead of holding one.
class LogChart : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(LogAnalysisModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QVariantList fields READ fields WRITE setFields NOTIFY fieldsChanged)
    Q_PROPERTY(double viewStart READ viewStart WRITE setViewStart NOTIFY viewChanged)
    Q_PROPERTY(double viewEnd READ viewEnd WRITE setViewEnd NOTIFY viewChanged)
    Q_PROPERTY(double cursorTime READ cursorTime WRITE setCursorTime NOTIFY cursorTimeChanged)
    Q_PROPERTY(int labelStrip READ labelStrip WRITE setLabelStrip NOTIFY styleChanged)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY styleChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY styleChanged)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY styleChanged)
    Q_PROPERTY(QColor cursorColor READ cursorColor WRITE setCursorColor NOTIFY styleChanged)
    Q_PROPERTY(bool overview READ overview WRITE setOverview NOTIFY styleChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    static constexpr double lineWidth = 1;
    static constexpr int gridLines = 3;
    static constexpr int labelPixels = 9;
    // The share of a chart's range left free above and below its lines.
    static constexpr double rangePad = 0.07;

    explicit LogChart(QQuickItem *parent = nullptr);

    static void registerQmlType();

    LogAnalysisModel *model() const { return mModel; }
    void setModel(LogAnalysisModel *model);
    QVariantList fields() const { return mFields; }
    void setFields(const QVariantList &fields);
    double viewStart() const { return mViewStart; }
    void setViewStart(double t);
    double viewEnd() const { return mViewEnd; }
    void setViewEnd(double t);
    double cursorTime() const { return mCursorTime; }
    void setCursorTime(double t);
    int labelStrip() const { return mLabelStrip; }
    void setLabelStrip(int pixels);
    QVariantList colors() const { return mColorList; }
    void setColors(const QVariantList &colors);
    QColor backgroundColor() const { return mBackground; }
    void setBackgroundColor(const QColor &colour);
    QColor gridColor() const { return mGrid; }
    void setGridColor(const QColor &colour);
    QColor cursorColor() const { return mCursor; }
    void setCursorColor(const QColor &colour);
    bool overview() const { return mOverview; }
    void setOverview(bool on);
    bool active() const { return mActive; }
    void setActive(bool on);

    // The range label of a chart: the column's precision but at most two
    // decimals, none once either end reaches 1000.
    Q_INVOKABLE static QString rangeLabel(double value, int precision, double other);

Q_SIGNALS:
    void modelChanged();
    void fieldsChanged();
    void viewChanged();
    void cursorTimeChanged();
    void styleChanged();
    void activeChanged();
    // The lines of a new window, log or size are ready for the next frame.
    void painted();

protected:
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Line
    {
        QPolygonF points;
        QColor colour;
        // The place of its field in the chart's list.
        qsizetype order = 0;
        QString topLabel;
        QString bottomLabel;
    };

    void refresh();
    void prepareCharts();
    void prepareOverview();
    void render();
    static void strokeLine(QPainter *painter, const QPolygonF &points);
    static QFont labelFont();
    static void warmLabelFont();

    QPointer<LogAnalysisModel> mModel;
    QVariantList mFields;
    QList<int> mFieldIndexes;
    double mViewStart = 0;
    double mViewEnd = 0;
    double mCursorTime = -1;
    int mLabelStrip = 0;
    QVariantList mColorList;
    QList<QColor> mColors;
    QColor mBackground = Qt::black;
    QColor mGrid = Qt::darkGray;
    QColor mCursor = Qt::white;
    bool mOverview = false;
    bool mActive = true;
    bool mStale = true;

    // What the scene graph shows, prepared on the GUI thread: the picture, and the
    // cursor line over it.
    bool mHasLog = false;
    QList<Line> mLines;
    QImage mPicture;
    bool mPictureChanged = false;
};

#endif // BRINDLOW_LOGS_LOGCHART_H
