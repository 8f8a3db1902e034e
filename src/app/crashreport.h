#ifndef BRINDLOW_APP_CRASHREPORT_H
#define BRINDLOW_APP_CRASHREPORT_H

#include <QDateTime>
#include <QString>

class QMessageLogContext;

// The report a fatal message leaves behind: one small text file per crash in
// the folder "crash" under the application data folder, named by the UTC
// time so the names sort in time order, at most ten kept.
class CrashReport
{
public:
    static constexpr int maxReports = 10;

    // The application data location + "/crash".
    static QString defaultFolder();
    // "crash_yyyyMMdd-hhmmsszzz.txt" of a UTC time.
    static QString fileName(const QDateTime &utc);
    // The report's text: a title and labelled lines, values aligned.
    static QString text(const QMessageLogContext &context, const QString &msg, const QDateTime &utc);
    // Deletes the oldest "crash_*.txt" files until fewer than maxReports
    // remain, making room for one more. Other files are left alone.
    static void prune(const QString &folder);
    // Creates the folder, prunes it and writes one report; the path written,
    // or empty when the folder or file could not be made.
    static QString write(const QString &folder, const QMessageLogContext &context, const QString &msg);
};

// The process-wide Qt message handler: every message goes to the standard
// error stream; a fatal one writes a crash report and aborts.
void myMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &msg);
void writeOwnCrashReport(const QMessageLogContext &context, const QString &msg);

#endif // BRINDLOW_APP_CRASHREPORT_H
