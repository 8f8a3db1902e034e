#ifndef BRINDLOW_BENCH_LOGSPAGEOPEN_H
#define BRINDLOW_BENCH_LOGSPAGEOPEN_H

// The full interface's Logs page in a benchmark: its tab shown, and a log
// opened as the page does (its openFile, which the file dialog and the
// recent and local lists call), timed until its charts are drawn.
#include "logs/loganalysismodel.h"
#include "pagebench.h"

namespace LogsPageOpen {

constexpr int openTimeoutMs = 60000;

using PageBench::find;

inline LogAnalysisModel *model()
{
    return find(QStringLiteral("logsPage"))->property("model").value<LogAnalysisModel *>();
}

inline QQuickItem *firstChart(QQuickItem *root)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String("chartCanvas") && root->isVisible())
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = firstChart(child))
            return found;
    }
    return nullptr;
}

// The index of the tab bar's button titled `title`, or -1; the window
// makes its tab buttons once its first frame is shown.
inline int tabIndex(QObject *tabBar, const QString &title)
{
    for (int i = 0; i < tabBar->property("count").toInt(); ++i) {
        QQuickItem *tab = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, tab), Q_ARG(int, i));
        if (tab && tab->property("text").toString() == title)
            return i;
    }
    return -1;
}

inline bool showLogsTab()
{
    QObject *tabBar = find(QStringLiteral("tabBar"));
    int logsTab = -1;
    if (!tabBar || !PageBench::spinUntil(
                       [&] { return (logsTab = tabIndex(tabBar, QStringLiteral("Logs"))) >= 0; }, 10000)) {
        std::fprintf(stderr, "the window shows no Logs tab\n");
        return false;
    }
    tabBar->setProperty("currentIndex", logsTab);
    if (!PageBench::spinUntil([] { return find(QStringLiteral("logsPage")) != nullptr; }, 10000)) {
        std::fprintf(stderr, "the Logs page was not made\n");
        return false;
    }
    // The connect sheet the window starts with slides away, as a user
    // would close it, so that the mouse reaches the page.
    auto *sheet = qobject_cast<QQuickItem *>(find(QStringLiteral("connectScreen")));
    if (!sheet)
        return false;
    sheet->setProperty("opened", false);
    if (!PageBench::spinUntil([sheet] { return !sheet->isVisible(); }, 10000)) {
        std::fprintf(stderr, "the connect sheet stayed\n");
        return false;
    }
    return true;
}

// Opens the log at `path` on the page shown, timed until a frame showed
// its charts.
inline bool openOnce(const QString &path, PageBench::FrameClock &clock, PageBench::OpenFigures *out)
{
    QObject *page = find(QStringLiteral("logsPage"));
    QObject *view = find(QStringLiteral("logAnalysisView"));
    LogAnalysisModel *logs = model();
    logs->close();
    PageBench::spin(400);
    const double start = clock.now();
    QMetaObject::invokeMethod(page, "openFile", Q_ARG(QVariant, path));
    // Shown once the view is up and its charts were drawn.
    return PageBench::timeOpen(
        clock, start,
        [&] {
            return logs->loaded() && view->property("visible").toBool() &&
                   firstChart(qobject_cast<QQuickItem *>(view));
        },
        out, openTimeoutMs);
}

} // namespace LogsPageOpen

#endif // BRINDLOW_BENCH_LOGSPAGEOPEN_H
