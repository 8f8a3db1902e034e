/*
 * Turns columns of the model's log into an image and hands it to the scene graph as a texture. A
 * changed setting reaches refresh(), which marks the chart stale and asks for a polish;
 * updatePolish() then has mLines prepared from the model's envelopes, and render() paints them
 * into mPicture. updatePaintNode() uploads that image only when mPictureChanged is set and places
 * the cursor as a child node. While the chart is active, a cursor move goes straight to that last
 * step.
 */
#include "logchart.h"

#include "loganalysismodel.h"
#include "protocol/framebudget.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QtQml>

#include <algorithm>
#include <cmath>

LogChart::LogChart(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void LogChart::registerQmlType()
{
    qmlRegisterType<LogChart>("Morvek.ruxo.loganalysis", 1, 0, "LogChart");
}

void LogChart::setModel(LogAnalysisModel *model)
{
    if (model == mModel)
        return;
    // Without this the old model's signals would keep refreshing a chart that no longer shows it.
    if (mModel)
        mModel->disconnect(this);
    mModel = model;
    if (model) {
        connect(model, &LogAnalysisModel::openingChanged, this, [this] {
            if (mModel && mModel->opening())
                warmLabelFont();
        });
        connect(model, &LogAnalysisModel::logChanged, this, &LogChart::refresh);
        connect(model, &LogAnalysisModel::seriesChanged, this, &LogChart::refresh);
    }
    refresh();
    Q_EMIT modelChanged();
}

void LogChart::setFields(const QVariantList &fields)
{
    if (fields == mFields)
        return;
    mFields = fields;
    mFieldIndexes.clear();
    for (const QVariant &field : fields)
        mFieldIndexes.append(field.toInt());
    refresh();
    Q_EMIT fieldsChanged();
}

void LogChart::setViewStart(double t)
{
    if (t == mViewStart)
        return;
    mViewStart = t;
    refresh();
    Q_EMIT viewChanged();
}

void LogChart::setViewEnd(double t)
{
    if (t == mViewEnd)
        return;
    mViewEnd = t;
    refresh();
    Q_EMIT viewChanged();
}

// A move made while inactive is kept as mStale, so setActive() refreshes the chart when it comes
// back.
void LogChart::setCursorTime(double t)
{
    if (t == mCursorTime)
        return;
    mCursorTime = t;
    // Only the cursor line moves: no line is computed again.
    if (mActive)
        update();
    else
        mStale = true;
    Q_EMIT cursorTimeChanged();
}

void LogChart::setLabelStrip(int pixels)
{
    if (pixels == mLabelStrip)
        return;
    mLabelStrip = pixels;
    refresh();
    Q_EMIT styleChanged();
}

void LogChart::setColors(const QVariantList &colors)
{
    if (colors == mColorList)
        return;
    mColorList = colors;
    mColors.clear();
    // An entry that does not convert directly to a valid colour is parsed from its text.
    for (const QVariant &colour : colors)
        mColors.append(colour.value<QColor>().isValid() ? colour.value<QColor>() : QColor(colour.toString()));
    refresh();
    Q_EMIT styleChanged();
}

void LogChart::setBackgroundColor(const QColor &colour)
{
    if (colour == mBackground)
        return;
    mBackground = colour;
    refresh();
    Q_EMIT styleChanged();
}

void LogChart::setGridColor(const QColor &colour)
{
    if (colour == mGrid)
        return;
    mGrid = colour;
    refresh();
    Q_EMIT styleChanged();
}

void LogChart::setCursorColor(const QColor &colour)
{
    if (colour == mCursor)
        return;
    mCursor = colour;
    refresh();
    Q_EMIT styleChanged();
}

void LogChart::setOverview(bool on)
{
    if (on == mOverview)
        return;
    mOverview = on;
    refresh();
    Q_EMIT styleChanged();
}

void LogChart::setActive(bool on)
{
    if (on == mActive)
        return;
    mActive = on;
    // mStale also survives a polish that updatePolish() turned away while inactive, so that change
    // is caught up here too.
    if (on && mStale)
        refresh();
    Q_EMIT activeChanged();
}

void LogChart::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move without a resize keeps the picture.
    if (newGeometry.size() != oldGeometry.size())
        refresh();
}

// Many changes within one frame (a window start and end, a drag's several
// moves) compute the lines once, before the frame is drawn.
void LogChart::refresh()
{
    mStale = true;
    if (mActive)
        polish();
}

void LogChart::updatePolish()
{
    if (!mActive)
        return;
    // A refused claim leaves mStale and the old lines as they are. The retry is queued because a
    // polish() called from here could be served within the same polish pass.
    if (!FrameBudget::claim()) {
        // The window has had its time for this frame (a log taken over,
        // pages built, other charts drawn): this one shows its last
        // picture for one more frame.
        QMetaObject::invokeMethod(this, &LogChart::refresh, Qt::QueuedConnection);
        return;
    }
    FrameBudget::Spending spending;
    mStale = false;
    mLines.clear();
    // Kept as a flag so that updatePaintNode() need not ask the model from the render thread.
    mHasLog = mModel && mModel->loaded();
    if (mHasLog) {
        if (mOverview)
            prepareOverview();
        else
            prepareCharts();
    }
    // Runs without a log too, so that the plain background replaces the last log's picture.
    render();
    mPictureChanged = true;
    update();
    Q_EMIT painted();
}

void LogChart::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    FrameBudget::watchFrames(value.window);
}

QString LogChart::rangeLabel(double value, int precision, double other)
{
    // Both ends enter the test, so a chart's two labels get the same number of decimals: with
    // precision 3, 12.346 beside 20 gives "12.35", but beside 1500 it gives "12".
    const int decimals =
        (std::abs(value) >= 1000 || std::abs(other) >= 1000) ? 0 : std::min(2, std::max(0, precision));
    return QString::number(value, 'f', decimals);
}

void LogChart::prepareCharts()
{
    // Start and end are set one at a time, so the window can be empty or reversed in between; it
    // then has no lines.
    if (mViewEnd <= mViewStart)
        return;
    const double h = height();
    const int chartWidth = std::max(1, int(std::floor(width() - mLabelStrip)));
    for (qsizetype f = 0; f < mFieldIndexes.size(); ++f) {
        const int field = mFieldIndexes[f];
        const LogAnalysisModel::Envelope env = mModel->envelopeOf(field, mViewStart, mViewEnd, chartWidth);
        // A field without usable data is skipped, yet f still counts it, so the others keep their
        // colour and label side.
        if (env.px.isEmpty() || !std::isfinite(env.min))
            continue;
        double lo = env.min;
        double hi = env.max;
        // A constant column would make the scale divide by zero. Widened, a steady 5 spans 4 to 6
        // and runs through the middle of the chart.
        if (lo == hi) {
            lo -= 1;
            hi += 1;
        }
        const double pad = (hi - lo) * rangePad;
        lo -= pad;
        hi += pad;
        // y grows downwards, and one pixel stays free at each edge. Values 0 to 100 padded by 7
        // span -7 to 107; at height 116 the scale is 1, which puts 100 at y 8 and 0 at y 108.
        const double scale = (h - 2) / (hi - lo);
        Line line;
        line.order = f;
        // Colours repeat when there are fewer than fields: with three, the fourth field takes the
        // first again.
        line.colour = mColors.isEmpty() ? QColor(Qt::white) : mColors[f % mColors.size()];
        line.points.reserve(env.px.size() * 2);
        // Each pixel column from its high to its low, joined to the next.
        for (qsizetype i = 0; i < env.px.size(); ++i) {
            const double x = mLabelStrip + env.px[i];
            const double yHi = h - (env.hi[i] - lo) * scale - 1;
            const double yLo = h - (env.lo[i] - lo) * scale - 1;
            line.points.append(QPointF(x, yHi));
            if (yLo != yHi)
                line.points.append(QPointF(x, yLo));
        }
        // The labels give the measured extremes, not the padded range.
        if (f < 2) {
            const int precision = mModel->fieldPrecision(field);
            line.topLabel = rangeLabel(env.max, precision, env.min);
            line.bottomLabel = rangeLabel(env.min, precision, env.max);
        }
        mLines.append(line);
    }
}

// Ignores the view window and spans the log's whole time. Its line carries no labels, so render()
// only strokes it.
void LogChart::prepareOverview()
{
    const double t0 = mModel->timeMin();
    const double t1 = mModel->timeMax();
    if (t1 <= t0 || mFieldIndexes.isEmpty())
        return;
    const double h = height();
    const LogAnalysisModel::Envelope env =
        mModel->envelopeOf(mFieldIndexes.first(), t0, t1, std::max(1, int(std::floor(width()))));
    // Written as a negation so that NaN is turned away along with a flat range, which would divide
    // by zero below.
    if (env.px.isEmpty() || !(env.min < env.max))
        return;
    Line line;
    line.colour = mColors.isEmpty() ? QColor(Qt::gray) : mColors.first();
    // The lowest value lies three pixels above the bottom and the highest three below the top: at
    // height 46 they land on y 43 and y 3.
    line.points.reserve(env.px.size());
    for (qsizetype i = 0; i < env.px.size(); ++i)
        line.points.append(QPointF(env.px[i], h - 3 - (env.hi[i] - env.min) / (env.max - env.min) * (h - 6)));
    mLines.append(line);
}

// A one-pixel pen takes the rasterizer's fast path; a wider one strokes the
// zigzag of an envelope as one self-crossing outline, several times slower.
// Half a pixel down, a level line lies on one row of pixels.
void LogChart::strokeLine(QPainter *painter, const QPolygonF &points)
{
    painter->save();
    painter->translate(0, 0.5);
    painter->drawPolyline(points);
    painter->restore();
}

QFont LogChart::labelFont()
{
    QFont font(QStringLiteral("sans-serif"));
    font.setPixelSize(labelPixels);
    return font;
}

// The first picture with labels looks the font up and draws its digits for
// the first time, tens of milliseconds in the frame that shows a new log.
// While a log is read the window has time to spare: done then, once.
void LogChart::warmLabelFont()
{
    // Shared by all charts, so only the first model to start opening a log pays for this.
    static bool warm = false;
    if (warm)
        return;
    warm = true;
    // The image is thrown away; what stays is the font and glyphs that Qt caches. The font and
    // render hint match those in render().
    QImage scratch(64, 16, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(labelFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 64, 16), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("-0123456789."));
}

void LogChart::render()
{
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * dpr).toSize();
    // A null picture makes updatePaintNode() drop the node.
    if (pixels.isEmpty()) {
        mPicture = QImage();
        return;
    }
    if (mPicture.size() != pixels)
        mPicture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Must come before the painter: from here on it draws in item coordinates, whatever the
    // screen's scale. A newly made image starts at ratio 1, hence the call each time.
    mPicture.setDevicePixelRatio(dpr);
    QPainter painter(&mPicture);
    const double w = width();
    const double h = height();
    painter.fillRect(QRectF(0, 0, w, h), mBackground);
    if (!mHasLog)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    if (!mOverview && mViewEnd > mViewStart) {
        painter.setPen(QPen(mGrid, 1));
        for (int g = 1; g <= gridLines; ++g) {
            // The half pixel centres the pen on one row: at height 100 the lines lie at 25.5, 50.5
            // and 75.5.
            const double gy = std::round(h * g / (gridLines + 1)) + 0.5;
            painter.drawLine(QPointF(mLabelStrip, gy), QPointF(w, gy));
        }
    }
    painter.setFont(labelFont());
    const double textRoom = mLabelStrip > 0 ? mLabelStrip : w;
    for (const Line &line : std::as_const(mLines)) {
        painter.setPen(QPen(line.colour, lineWidth));
        strokeLine(&painter, line.points);
        if (line.topLabel.isEmpty())
            continue;
        // The first field's range right of the strip's edge, the second's
        // left of the chart's.
        painter.setPen(line.colour);
        const bool first = line.order == 0;
        // With a strip of 40 the first box runs from -3 to 37 and the second from 43 to 83,
        // leaving three pixels on either side of the edge.
        const QRectF box = first ? QRectF(mLabelStrip - 3 - textRoom, 1, textRoom, h - 2)
                                 : QRectF(mLabelStrip + 3, 1, textRoom, h - 2);
        const Qt::Alignment side = first ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(box, int(side | Qt::AlignTop), line.topLabel);
        painter.drawText(box, int(side | Qt::AlignBottom), line.bottomLabel);
    }
}

// Runs on the render thread under the threaded loop while the GUI thread
// waits: it only hands over the picture updatePolish() drew.
QSGNode *LogChart::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    // The old node belongs to this method once it is passed in, so it is deleted here, and its
    // cursor child goes with it.
    if (mPicture.isNull() || !window()) {
        delete node;
        return nullptr;
    }
    // A new node has no texture, so the upload is forced even if the picture itself has not
    // changed. Owning the texture lets the node free the old one at each replacement.
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        mPictureChanged = true;
    }
    if (mPictureChanged) {
        node->setTexture(window()->createTextureFromImage(mPicture));
        mPictureChanged = false;
    }
    node->setRect(QRectF(0, 0, width(), height()));

    // The cursor: a line one pixel wide over the picture.
    QSGRectangleNode *cursor =
        node->childCount() > 0 ? static_cast<QSGRectangleNode *>(node->firstChild()) : nullptr;
    const double w = width();
    // A negative cursor time, the initial value, means no cursor.
    const bool showCursor = mHasLog && !mOverview && mViewEnd > mViewStart && mCursorTime >= 0 &&
                            mCursorTime >= mViewStart && mCursorTime <= mViewEnd;
    // Deleting a node also takes it out of its parent.
    if (!showCursor) {
        delete cursor;
        return node;
    }
    if (!cursor) {
        cursor = window()->createRectangleNode();
        node->appendChildNode(cursor);
    }
    // Must be the same width as in prepareCharts(), or the cursor drifts off the data. With a
    // strip of 40, a chart width of 360 and a window from 10 to 20, time 15 lands on x 220.
    const int chartWidth = std::max(1, int(std::floor(w - mLabelStrip)));
    const double cx =
        std::round(mLabelStrip + (mCursorTime - mViewStart) / (mViewEnd - mViewStart) * chartWidth);
    cursor->setRect(QRectF(cx, 0, 1, height()));
    cursor->setColor(mCursor);
    return node;
}
