#ifndef BRINDLOW_TESTS_BRIDGEINSTANCEPROCESS_H
#define BRINDLOW_TESTS_BRIDGEINSTANCEPROCESS_H

#include <QProcess>
#include <QTest>

// A second instance of the application in a process of its own (the tests'
// bridgeinstance program): its simulated controller served by its TCP
// bridge, a controller that another process lends over TCP.
class BridgeInstanceProcess
{
public:
    explicit BridgeInstanceProcess(const QString &program)
    {
        mProcess.setProgram(program);
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~BridgeInstanceProcess() { kill(); }

    // Starts the instance and waits until its bridge listens: the bridge's
    // port, 0 when it did not come up.
    quint16 start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        mProcess.setProcessEnvironment(environment);
        mProcess.start();
        if (!mProcess.waitForStarted(5000) ||
            !QTest::qWaitFor([this] { return mProcess.canReadLine(); }, 30000))
            return 0;
        const QByteArray ready = mProcess.readLine().trimmed();
        return ready.startsWith("BRIDGE ") ? quint16(ready.mid(7).toUInt()) : 0;
    }

    // Asks the instance to quit (its standard input closes), and ends it
    // when it does not.
    void stop()
    {
        mProcess.closeWriteChannel();
        if (!mProcess.waitForFinished(5000))
            kill();
    }

    // Ends the instance at once, as a controller that loses its power: the
    // operating system closes its links.
    void kill()
    {
        if (mProcess.state() == QProcess::NotRunning)
            return;
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }

private:
    QProcess mProcess;
};

#endif // BRINDLOW_TESTS_BRIDGEINSTANCEPROCESS_H
