// The Qt Bluetooth backend on a machine without a Bluetooth adapter, as in
// CI: a scan the user asks for ends at once with an empty list and the
// error, and a connection gives exactly one error and no link.
#include "testhome.h"

#include "qtble/qtblebackend.h"
#include "links/bleuart.h"
#include "session/ruxointerface.h"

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
        QVERIFY2(order.at(1).startsWith(QStringLiteral("BLE Scan error: ")), qPrintable(order.at(1)));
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
