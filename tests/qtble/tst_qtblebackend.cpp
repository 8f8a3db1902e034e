// The Qt Bluetooth backend on a machine without a Bluetooth adapter, as in
// CI: a scan the user asks for ends at once with an empty list and the
// error, and a connection gives exactly one error and no link.
#include "testhome.h"

#include "links/bleuart.h"
#include "qtble/qtblebackend.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestQtBleBackend : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_qtblebackend"));
        QtBleBackend::install();
        if (QtBleBackend().adapterAvailable())
            QSKIP("This machine has a Bluetooth adapter.");
    }

    // Where no system bus listens, asking for an adapter starts no bus
    // connection (Qt's bus thread and libdbus stay out of the process).
    // First: a scan or a connection the user asks for starts one anyway.
    void noBusNoBusConnection()
    {
        if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") ||
            QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) ||
            QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket")))
            QSKIP("This machine has a system bus.");
        QVERIFY(!QtBleBackend().adapterAvailable());
        const QStringList tasks =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!tasks.isEmpty());
        for (const QString &task : tasks) {
            QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            QVERIFY(name.open(QIODevice::ReadOnly));
            QVERIFY2(!name.readAll().startsWith("QDBusConnection"), qPrintable(task));
        }
    }

    void scanEndsWithTheError()
    {
        RuxoInterface ruxo;
        BleUart *ble = ruxo.bleDevice();
        QVERIFY(!ble->isAvailable());
        QStringList order;
        connect(ble, &BleUart::scanDone, this, [&](const QVariantMap &devs, bool done) {
            order << QStringLiteral("scanDone %1 %2").arg(devs.size()).arg(done);
        });
        connect(ble, &BleUart::bleError, this, [&](const QString &info) { order << info; });
        ble->startScan();
        QVERIFY(QTest::qWaitFor([&] { return order.size() >= 2; }, 5000));
        QCOMPARE(order.first(), QStringLiteral("scanDone 0 1"));
        // In words, not the stack's error name.
        QCOMPARE(order.at(1), QStringLiteral("No Bluetooth adapter found on this computer."));
    }

    void connectGivesOneErrorAndNoLink()
    {
        RuxoInterface ruxo;
        QSignalSpy errors(ruxo.bleDevice(), &BleUart::bleError);
        ruxo.connectBle(QStringLiteral("C1:22:33:44:55:66"));
        QVERIFY(errors.count() == 1 || errors.wait(5000));
        QVERIFY2(errors.first().first().toString().startsWith(QStringLiteral("BLE error: ")),
                 qPrintable(errors.first().first().toString()));
        auto *timer = ruxo.bleDevice()->findChild<QTimer *>(QStringLiteral("bleConnectTimer"));
        QVERIFY(!timer->isActive()); // no "BLE connect timed out." later
        QVERIFY(!ruxo.isPortConnected());
        QVERIFY(!ruxo.bleDevice()->isConnecting());
        QTest::qWait(200);
        QCOMPARE(errors.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestQtBleBackend)
#include "tst_qtblebackend.moc"
