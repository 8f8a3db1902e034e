/*
 * Runs the Python camera board as a child process and gathers its standard output line by line, so
 * a test can check what the board was asked. Lines are added while Qt processes events, which the
 * waiting helpers do. The first line has to be the port, so nothing can reach the board before it
 * has arrived.
 */
#ifndef BRINDLOW_TESTS_DASHBOARD_CAMERABOARD_H
#define BRINDLOW_TESTS_DASHBOARD_CAMERABOARD_H

#include <QProcess>
#include <QStringList>
#include <QTest>

// The Python camera board of cameraboard.py on a loopback port, for as long
// as it lives; what it reports goes to `lines`.
class CameraBoard
{
public:
    static QString script()
    {
        return QString::fromLocal8Bit(qgetenv("BRINDLOW_SOURCE_DIR")) +
               QStringLiteral("/tests/dashboard/cameraboard.py");
    }

    explicit CameraBoard(const QStringList &options = {})
    {
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&mProcess, &QProcess::readyReadStandardOutput, [this] {
            while (mProcess.canReadLine())
                lines.append(QString::fromLatin1(mProcess.readLine().trimmed()));
        });
        mProcess.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{script(), QStringLiteral("serve")} + options);
    }
    ~CameraBoard()
    {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    // The port it listens on, 0 when it did not start.
    quint16 port()
    {
        // Blocks only until the first line is in; later calls return at once. "port 40123" gives
        // 40123, while any other first line gives 0.
        if (!QTest::qWaitFor([this] { return !lines.isEmpty(); }, 20000))
            return 0;
        return lines.first().startsWith(QLatin1String("port ")) ? quint16(lines.first().mid(5).toUInt()) : 0;
    }
    QString address() { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return lines.contains(line); }, timeoutMs);
    }
    QStringList linesStartingWith(const QString &start) const
    {
        QStringList found;
        for (const QString &line : lines) {
            if (line.startsWith(start))
                found.append(line);
        }
        return found;
    }

    QStringList lines;

private:
    // Declared after `lines`, so it is destroyed first and its output handler can't append to a
    // list that is gone.
    QProcess mProcess;
};

#endif // BRINDLOW_TESTS_DASHBOARD_CAMERABOARD_H
