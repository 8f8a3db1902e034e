#ifndef BRINDLOW_LOGS_LOGANALYSISMODEL_H
#define BRINDLOW_LOGS_LOGANALYSISMODEL_H

#include "loganalysisdata.h"
#include "logopen.h"
#include "logs/maptracksource.h"
#include "logstream.h"
#include "session/ruxointerface.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class QTimer;
template<typename T> class QFutureWatcher;

// One log for the Logs page: opened from a file, from bytes read off the
// controller, from the session's recording or from the controller's stream,
// with the window on screen, the chart panels and per-pixel envelopes, the
// values and statistics of the window, the recent and local logs, saving,
// and the live data (the streamed log, GNSS fixes, transfer progress). The
// map item reads the track through MapTrackSource.
//
// What the charts read is computed once per load or window change and kept:
// the row times, which series carry something, the panels, the statistics
// of the window and the ride figures.
class LogAnalysisModel : public QObject, public MapTrackSource
{
    Q_OBJECT
    Q_INTERFACES(MapTrackSource)
    Q_PROPERTY(RuxoInterface *ruxo READ ruxo WRITE setRuxo NOTIFY ruxoChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY logChanged)
    Q_PROPERTY(QString name READ name NOTIFY logChanged)
    Q_PROPERTY(QString error READ error NOTIFY logChanged)
    Q_PROPERTY(int sampleCount READ sampleCount NOTIFY logChanged)
    Q_PROPERTY(double timeMin READ timeMin NOTIFY logChanged)
    Q_PROPERTY(double timeMax READ timeMax NOTIFY logChanged)
    Q_PROPERTY(bool filterOutliers READ filterOutliers WRITE setFilterOutliers NOTIFY filterChanged)
    Q_PROPERTY(double filterHAcc READ filterHAcc WRITE setFilterHAcc NOTIFY filterChanged)
    Q_PROPERTY(bool streaming READ streaming NOTIFY streamChanged)
    Q_PROPERTY(int streamRows READ streamRows NOTIFY streamChanged)
    Q_PROPERTY(bool pollGnss READ pollGnss WRITE setPollGnss NOTIFY liveChanged)
    Q_PROPERTY(int livePoints READ livePoints NOTIFY liveChanged)
    Q_PROPERTY(double transferPercent READ transferPercent NOTIFY transferChanged)
    Q_PROPERTY(QString transferText READ transferText NOTIFY transferChanged)
    // A file or bytes being read in the background, and how far it is (0 to 1).
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
    Q_PROPERTY(double openProgress READ openProgress NOTIFY openProgressChanged)

public:
    // The ENU origin of a log that brings none of its own.
    static constexpr double kEnuRef[3] = {57.78100308, 12.76925422, 253.76};
    static constexpr double trackFilterKm = 50;
    static constexpr int gnssPollMs = 100;
    static constexpr qsizetype maxRecent = 15;
    static constexpr qsizetype maxLivePoints = 100000;
    static constexpr double minHAcc = 10;
    static constexpr double maxHAccLimit = 2000;
    static constexpr int pdfDpi = 150;
    // Enough of a file to tell a column CSV by its header line.
    static constexpr qint64 headerPeekBytes = 64 * 1024;

    explicit LogAnalysisModel(QObject *parent = nullptr);
    ~LogAnalysisModel() override;

    static void registerQmlType();

    RuxoInterface *ruxo() const { return mRuxo; }
    void setRuxo(RuxoInterface *ruxo);
    bool loaded() const { return !mData.rows.isEmpty(); }
    QString name() const { return mName; }
    QString error() const { return mError; }
    int sampleCount() const { return int(mData.rows.size()); }
    double timeMin() const { return mTimes.isEmpty() ? 0.0 : mTimes.first(); }
    double timeMax() const { return mTimes.isEmpty() ? 0.0 : mTimes.last(); }
    bool filterOutliers() const { return mFilterOutliers; }
    void setFilterOutliers(bool on);
    double filterHAcc() const { return mFilterHAcc; }
    void setFilterHAcc(double metres);
    bool streaming() const { return mStream.running; }
    int streamRows() const { return int(mStream.rows.size()); }
    bool pollGnss() const;
    void setPollGnss(bool on);
    int livePoints() const { return int(mLive.size()); }
    double transferPercent() const { return mTransferPercent; }
    QString transferText() const { return mTransferText; }
    bool opening() const;
    double openProgress() const { return mOpenProgress; }

    // Opening and closing.
    Q_INVOKABLE bool openFile(const QString &path);
    Q_INVOKABLE bool openData(const QString &name, const QByteArray &data);
    // The same opens, read on a worker thread: the log shown stays until the
    // new one is taken over in one step, and `openFinished` tells the
    // outcome. Cancelled, or replaced by another open, an open changes
    // nothing and finishes with `ok` false and `error` as it was.
    Q_INVOKABLE void openFileAsync(const QString &path);
    Q_INVOKABLE void openDataAsync(const QString &name, const QByteArray &data);
    Q_INVOKABLE void cancelOpen();
    Q_INVOKABLE bool openRecording();
    Q_INVOKABLE bool openStream();
    Q_INVOKABLE void close();

    // Columns, panels, the window and what the charts read.
    Q_INVOKABLE QVariantList fields() const;
    Q_INVOKABLE QVariantList series() const;
    Q_INVOKABLE void setSeriesShown(const QString &key, bool shown);
    Q_INVOKABLE void resetSeries();
    Q_INVOKABLE QVariantList panels() const;
    Q_INVOKABLE void setViewRange(double t0, double t1);
    Q_INVOKABLE bool zoomed() const;
    Q_INVOKABLE QVariantMap envelope(int field, double t0, double t1, int columns) const;
    // The lowest and highest value of a column in each pixel column of a
    // chart `columns` wide over [t0, t1]: what the charts draw.
    struct Envelope
    {
        QList<int> px;
        QList<double> lo;
        QList<double> hi;
        double min = 0;
        double max = 0;
    };
    Envelope envelopeOf(int field, double t0, double t1, int columns) const;
    int fieldPrecision(int field) const { return mData.headers.value(field).precision; }
    Q_INVOKABLE QVariantList valuesAt(double t) const;
    Q_INVOKABLE QVariantList statRows(bool imperial = false) const;
    Q_INVOKABLE QVariantMap rideStats() const;
    Q_INVOKABLE bool hasPosition() const;
    Q_INVOKABLE bool valuesAllZero() const;
    bool seriesShown(int column) const;
    // The view rows (inclusive), for tests and the page's range bar.
    int viewFirstRow() const { return mViewFirst; }
    int viewLastRow() const { return mViewLast; }

    // Recent and local logs, saving and deleting.
    static void recordRecent(const QString &path);
    // The same on a worker thread; the recent list read next includes it.
    static void recordRecentInBackground(const QString &path);
    Q_INVOKABLE static QVariantList recentLogs();
    Q_INVOKABLE static void clearRecentLogs();
    Q_INVOKABLE static QString localLogDir();
    Q_INVOKABLE static QVariantList localLogs();
    Q_INVOKABLE bool deleteLocalLog(const QString &path);
    Q_INVOKABLE bool saveCsv(const QString &path);
    Q_INVOKABLE bool saveShownCsv(const QString &path);
    bool writeCsv(const QString &path, const QByteArray &data);
    Q_INVOKABLE bool saveImage(const QVariant &image, const QString &path);
    Q_INVOKABLE bool saveDeviceFile(const QString &remotePath, const QString &path);

    // Live data.
    Q_INVOKABLE void clearLive();
    Q_INVOKABLE void resetTransfer();

    // The map's view of the log.
    const LogAnalysisData &data() const { return mData; }
    void enuRef(double *llh) const override { mData.enuRef(llh); }
    QList<QPointF> trackPoints() const override;
    quint64 trackGeneration() const override { return mTrackGeneration; }
    QList<QPointF> liveTrack() const override { return mLive; }
    bool positionAt(double t, double *xy) const override;

    // The handlers of the command layer's signals, reachable for tests that
    // feed a model without a link.
    void takeLogStart(int fieldNum, double rateHz, bool appendTime);
    void takeLogStop();
    void takeGnss(const GNSS_DATA &fix);
    void takeFileProgress(int prog, int tot, double percentage, double bytesPerSec);

Q_SIGNALS:
    void ruxoChanged();
    void logChanged();
    void filterChanged();
    void streamChanged();
    void liveChanged();
    void transferChanged();
    void seriesChanged();
    void openingChanged();
    void openProgressChanged();
    void openFinished(bool ok);

private:
    void empty();
    void prepareOpen();
    // The common end of every open: the whole log shown, or the error.
    void completeLoad(const QString &name);
    // Takes over a log read by LogOpen, in one step; the recent list gets
    // `recentPath` when the log has rows.
    bool adopt(ParsedLog &&parsed, const QString &recentPath);
    void takeIndex(LogIndex &&index);
    LogOpen::Filter openFilter() const;
    void startOpen(const std::function<ParsedLog(const LogOpen::Progress &)> &read,
                   const QString &recentPath);
    void setOpenProgress(double fraction);
    void endTakeOver();
    void failOpen(const QString &error);
    void applyFilter();
    void showRows(int first, int last);
    // The caches of one window.
    void refreshWindow();
    // Rows [begin, end) whose times lie in [t0, t1].
    std::pair<qsizetype, qsizetype> rowsBetween(double t0, double t1) const;
    double windowStart() const;
    bool windowSample(double t, QList<double> *row) const;
    void streamTick();
    void pollGnssTick();
    static QString localPath(const QString &path);

    QPointer<RuxoInterface> mRuxo;
    LogAnalysisData mData;
    QList<double> mTimes;
    // Whether the row times only go forward, so a binary search holds.
    bool mTimesSorted = true;
    QFutureWatcher<ParsedLog> *mOpenWatcher = nullptr;
    // A log read in the background and taken over whose open has yet to
    // end (see endTakeOver()).
    struct TakeOverEnd
    {
        bool pending = false;
        bool ok = false;
        QString recentPath;
    };
    TakeOverEnd mTakeOverEnd;
    double mOpenProgress = 0;
    int mViewFirst = 0;
    int mViewLast = -1;
    QString mName;
    QString mError;
    bool mFilterOutliers = true;
    double mFilterHAcc = 20;

    LogStream mStream;
    QTimer *mStreamTimer;
    QTimer *mGnssTimer;
    quint32 mLastFixTime = 0;
    bool mHasLastLiveFix = false;
    double mLastLiveFix[3] = {0, 0, 0};
    QList<QPointF> mLive;
    double mTransferPercent = -1;
    QString mTransferText;

    // The recording the data was converted from: its sample count and the
    // time of its first sample.
    struct RecordingMark
    {
        qsizetype rows = 0;
        int firstTime = 0;
    };
    RecordingMark mRecording;

    QVariantMap mSeriesChoice;
    QList<bool> mCarries; // per column: some row is not zero
    // Computed on first use after the load or window they belong to.
    mutable std::optional<QVariantList> mPanels;
    mutable std::optional<QVariantList> mStatRows;
    mutable bool mStatRowsImperial = false;
    mutable std::optional<QVariantMap> mRideStats;
    quint64 mTrackGeneration = 0;
};

#endif // BRINDLOW_LOGS_LOGANALYSISMODEL_H
