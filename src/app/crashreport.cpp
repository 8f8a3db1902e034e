/*
 * Installed as the Qt message handler, myMessageOutput echoes messages to standard error and, for
 * a fatal one, has a report written before ending the process. CrashReport::write makes the
 * folder, prunes old reports, then builds the text and stores it under a time-based name. Failure
 * at any of these steps yields an empty path, and the process still aborts.
 */
#include "crashreport.h"

#include "app/utility.h"
#include "config/configutility.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cstdio>
#include <cstdlib>

namespace {

QString line(const char *label, const QString &value)
{
    // Nine-character labels keep every value in one column.
    return QStringLiteral("%1: %2\n")
        .arg(QString::fromLatin1(label).leftJustified(9, QLatin1Char(' ')), value);
}

} // namespace

QString CrashReport::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash");
}

QString CrashReport::fileName(const QDateTime &utc)
{
    // Fixed-width fields from year down to milliseconds make the order of names the order of time,
    // which prune relies on.
    return QStringLiteral("crash_%1.txt").arg(utc.toUTC().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")));
}

QString CrashReport::text(const QMessageLogContext &context, const QString &msg, const QDateTime &utc)
{
    QString out = QStringLiteral("Brindlow Tool fatal error\n");
    out += line("when", utc.toUTC().toString(Qt::ISODate) + QStringLiteral(" UTC"));
    out += line("version", Utility::versionText());
    out += line("qt build", QStringLiteral(QT_VERSION_STR));
    out += line("qt run", QString::fromLatin1(qVersion()));
    out += line("os", QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::currentCpuArchitecture());
    out += line("kernel", QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion());
    // Qt leaves file and function null when a build records no message context, so these lines are
    // optional.
    if (context.file)
        out += line("raised at",
                    QString::fromUtf8(context.file) + QLatin1Char(':') + QString::number(context.line));
    if (context.function)
        out += line("function", QString::fromUtf8(context.function));
    out += line("message", msg);
    return out;
}

void CrashReport::prune(const QString &folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("crash_*.txt")}, QDir::Files, QDir::Name);
    // Sorted by name, the oldest come first. With 12 reports, three are removed and nine remain,
    // so the one about to be written makes ten. A name leaves the list even if its file cannot be
    // removed, so the loop ends.
    while (names.size() >= maxReports)
        QFile::remove(folder + QLatin1Char('/') + names.takeFirst());
}

QString CrashReport::write(const QString &folder, const QMessageLogContext &context, const QString &msg)
{
    if (!QDir().mkpath(folder))
        return {};
    prune(folder);

    const QString path = folder + QLatin1Char('/') + fileName(QDateTime::currentDateTimeUtc());
    const QByteArray report = text(context, msg, QDateTime::currentDateTimeUtc()).toUtf8();
    return ConfigUtility::writeFileAtomically(path, report) ? path : QString();
}

void writeOwnCrashReport(const QMessageLogContext &context, const QString &msg)
{
    const QString path = CrashReport::write(CrashReport::defaultFolder(), context, msg);
    if (path.isEmpty())
        return;
    fprintf(stderr, "Wrote a crash report to %s\n", path.toLocal8Bit().constData());
    fflush(stderr);
}

void myMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // Printed and flushed before any report is tried, so the message is out even if writing the
    // report fails.
    fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    fflush(stderr);
    if (type == QtFatalMsg) {
        writeOwnCrashReport(context, msg);
        abort();
    }
}
