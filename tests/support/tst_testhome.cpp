// The test home keeps a test's bridge announcements on a loopback port of its
// own; when no port can be had the test stops and says why, instead of going
// on with port 0, which the program takes for the shared port.
#include "testhome.h"

#include <QProcess>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char childVariable[] = "BRINDLOW_TESTHOME_CHILD";

// Run in a child process: with no file descriptor left, no socket can be
// made, so no port can be had.
int runChildWithoutDescriptors()
{
    qunsetenv("ZT_ANNOUNCE_PORT");
    const rlimit none{3, 3}; // standard input, output and error only
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
        return 2;
    TestHome home(QStringLiteral("tst_testhome_child"));
    std::printf("ZT_ANNOUNCE_PORT=%s\n", qgetenv("ZT_ANNOUNCE_PORT").constData());
    return 0;
}

} // namespace

class TestTestHome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void givesAPortOfItsOwn()
    {
        TestHome home(QStringLiteral("tst_testhome"));
        QVERIFY(qEnvironmentVariableIntValue("ZT_ANNOUNCE_PORT") > 0);
        QVERIFY(TestHome::freeUdpPort() > 0);
    }

    void stopsWhenNoPortCanBeHad()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(10000));
        const QByteArray out = child.readAllStandardOutput();
        const QByteArray err = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, out.constData());
        QVERIFY2(!out.contains("ZT_ANNOUNCE_PORT="), out.constData());
        QVERIFY2(err.contains("No free loopback UDP port"), err.constData());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runChildWithoutDescriptors();
    QCoreApplication app(argc, argv);
    TestTestHome test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testhome.moc"
