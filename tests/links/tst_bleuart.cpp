// The Bluetooth LE UART transport through the scripted backend: what a scan
// lists, each step of a connection and how each can fail, the writes and
// notifications of a link, and how a link ends.
#include "fakeblebackend.h"
#include "testhome.h"

#include "links/bleuart.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Taken from BleUart itself, so what the tests advertise is the very id the scan looks for. It is
// set before main(), when no application object exists yet.
const QString uart = BleUart::serviceUuid();
const QString deviceA = QStringLiteral("C1:22:33:44:55:66");
const QString deviceB = QStringLiteral("C1:22:33:44:55:77");

} // namespace

// Each test gets a fresh BleUart on a fresh scripted backend. The test plays the device through
// mBackend and watches BleUart's signals and its connect timer.
class TestBleUart : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Handed to the BleUart made in init() and not deleted by the tests, so it is used only while
    // mUart lives.
    FakeBleBackend *mBackend = nullptr;
    std::unique_ptr<BleUart> mUart;

    // Looks the timer up by object name, because BleUart is driven from outside here. A renamed
    // timer gives null, which the callers do not check.
    QTimer *connectTimer() const { return mUart->findChild<QTimer *>(QStringLiteral("bleConnectTimer")); }

    // Connects to a peripheral that offers everything, and waits for the link.
    bool connectTo(const QString &id)
    {
        // An empty Peripheral keeps its defaults, which is the device where every step succeeds.
        // It also replaces whatever an earlier step scripted for this id.
        mBackend->peripherals.insert(id, {});
        QSignalSpy connected(mUart.get(), &BleUart::connected);
        mUart->startConnect(id);
        // The count is tested first because wait() sees only signals that come after it is called.
        // A link already reported inside startConnect() would otherwise cost 2 seconds and fail.
        return connected.count() == 1 || connected.wait(2000);
    }

    // Carries out pending deleteLater() calls for every object at once. Nothing else queued is
    // delivered, so a test can check what deletion alone brings about.
    static void deleteReleased() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private Q_SLOTS:
    // Made once, before the first init() opens QSettings. As the first member it is also destroyed
    // last, after mUart.
    void initTestCase() { mHome = std::make_unique<TestHome>(QStringLiteral("tst_bleuart")); }

    void init()
    {
        // Settings outlive a single test: without this the preferred device stored by the scan
        // test would still be listed in later ones.
        QSettings().clear();
        mBackend = new FakeBleBackend;
        mUart = std::make_unique<BleUart>(mBackend, nullptr);
        BleUart::setPermissionCheck({});
    }

    void cleanup()
    {
        // Runs after a failed test too, so a permission check installed by a test that stopped
        // halfway does not reach the next one, which shares this static setting.
        mUart.reset();
        BleUart::setPermissionCheck({});
    }

    // Five advertisements from four devices cover the listing rule: the UART service, a stored
    // preference, neither of them, no low energy, and a repeat.
    void scanListsUartAndPreferredLowEnergyDevices()
    {
        QSettings settings;
        settings.beginWriteArray(QStringLiteral("blePreferred"));
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("address"), QStringLiteral("C1:00:00:00:00:02"));
        settings.setValue(QStringLiteral("preferred"), true);
        // No size was given to beginWriteArray(), so endArray() is what stores it, here 1. Without
        // it the entry could not be read back as an array.
        settings.endArray();
        settings.sync();

        QSignalSpy done(mUart.get(), &BleUart::scanDone);
        mUart->startScan();
        QCOMPARE(mBackend->scansStarted, 1);
        mBackend->advertise(QStringLiteral("C1:00:00:00:00:01"), QStringLiteral("Board"), {uart});
        mBackend->advertise(QStringLiteral("C1:00:00:00:00:02"), QStringLiteral("Preferred"), {});
        mBackend->advertise(QStringLiteral("C1:00:00:00:00:03"), QStringLiteral("Headset"), {});
        mBackend->advertise(QStringLiteral("C1:00:00:00:00:04"), QStringLiteral("Classic"), {uart}, false);
        // The first address again, with a new name and the service id in upper case. The list must
        // keep one entry for it, under the later name.
        mBackend->advertise(QStringLiteral("C1:00:00:00:00:01"), QStringLiteral("Renamed"), {uart.toUpper()});
        // The classic-only device makes no report; the unlisted one does.
        QCOMPARE(done.count(), 4);
        mBackend->finishScan();
        // The end of the scan adds one report of its own: four from the advertisements and this
        // one make 5, and it alone carries true.
        QCOMPARE(done.count(), 5);
        const QVariantMap devices = done.last().at(0).toMap();
        QCOMPARE(done.last().at(1).toBool(), true);
        // The headset has neither the service nor a preference, and the classic device has the
        // service but no low energy, so both are left out.
        QCOMPARE(devices, (QVariantMap{{QStringLiteral("C1:00:00:00:00:01"), QStringLiteral("Renamed")},
                                       {QStringLiteral("C1:00:00:00:00:02"), QStringLiteral("Preferred")}}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(done.at(i).at(1).toBool(), false);

        // A scan done before any other reports an empty, finished list.
        BleUart fresh(new FakeBleBackend, nullptr);
        QSignalSpy freshDone(&fresh, &BleUart::scanDone);
        fresh.emitScanDone();
        QCOMPARE(freshDone.first().at(0).toMap(), QVariantMap());
        QCOMPARE(freshDone.first().at(1).toBool(), true);
    }

    // A refusal never starts a scan, while a scan error interrupts a running one. Both must tell
    // the user interface the same two things in the same order.
    void refusalsAndScanErrorsEmptyTheListBeforeTheError_data()
    {
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<QString>("error");
        QTest::newRow("permission refused")
            << false << "Bluetooth permission is required. Allow Bluetooth in the application settings.";
        QTest::newRow("scan error") << true << "BLE Scan error: PoweredOffError";
    }

    void refusalsAndScanErrorsEmptyTheListBeforeTheError()
    {
        QFETCH(bool, permitted);
        QFETCH(QString, error);
        BleUart::setPermissionCheck([permitted] { return permitted; });
        // Both signals write into one list, since two separate spies would show that each came but
        // not which came first.
        QStringList order;
        connect(mUart.get(), &BleUart::scanDone, this, [&](const QVariantMap &devs, bool done) {
            order << QStringLiteral("scanDone %1 %2").arg(devs.size()).arg(done);
        });
        connect(mUart.get(), &BleUart::bleError, this, [&](const QString &info) { order << info; });
        mUart->startScan();
        if (permitted) {
            // Lists a device first, so that the empty list expected below is the work of the
            // error. Clearing the record then drops the report this device made.
            mBackend->advertise(deviceA, QStringLiteral("Board"), {uart});
            order.clear();
            mBackend->failScan(QStringLiteral("PoweredOffError"));
        }
        // "scanDone 0 1" reads as no devices and finished. The scan is thus closed before the
        // error text arrives.
        QCOMPARE(order, (QStringList{QStringLiteral("scanDone 0 1"), error}));
        QCOMPARE(mBackend->scansStarted, permitted ? 1 : 0);
    }

    void connectionSwitchesNotificationsOnAndCarriesData()
    {
        QVERIFY(!mUart->isConnected());
        mUart->writeData(QByteArray(10, 'i')); // idle: nothing
        mBackend->peripherals.insert(deviceA, {});
        QSignalSpy connected(mUart.get(), &BleUart::connected);
        mUart->startConnect(deviceA);
        // Nothing has run the event loop yet, so the attempt is still open here and the state
        // between idle and connected can be checked.
        QVERIFY(mUart->isConnecting());
        QVERIFY(connectTimer()->isActive());
        QCOMPARE(connectTimer()->interval(), BleUart::connectTimeoutMs);
        mUart->writeData(QByteArray(10, 'c')); // connecting: nothing
        QVERIFY(connected.wait(2000));
        // The value is 1 in little-endian order, which switches notifications on in the standard
        // descriptor. One write is expected, and it comes before the connected signal.
        QCOMPARE(mBackend->descriptorWrites, QList<QByteArray>{QByteArray::fromHex("0100")});
        QVERIFY(mUart->isConnected());
        QVERIFY(!connectTimer()->isActive());
        // Data given while idle or connecting was dropped, not queued: a queue would have been
        // flushed by now.
        QVERIFY(mBackend->writes.isEmpty());

        QByteArray frame;
        // The 45 bytes are all different, so a piece that is lost, repeated or out of order shows
        // in the comparison.
        for (int i = 0; i < 45; ++i)
            frame.append(char(i));
        mUart->writeData(frame);
        // Writes are cut at 20 bytes: 45 become 20, 20 and 5.
        QCOMPARE(mBackend->writes, (QList<QByteArray>{frame.left(20), frame.mid(20, 20), frame.mid(40)}));
        mBackend->writes.clear();
        mUart->writeData(frame.left(20));
        mUart->writeData(frame.left(21));
        // The edge of the cut: 20 bytes go out as one write with no empty one after it, and 21 as
        // 20 and 1.
        QCOMPARE(mBackend->writes, (QList<QByteArray>{frame.left(20), frame.left(20), frame.mid(20, 1)}));

        QSignalSpy rx(mUart.get(), &BleUart::dataRx);
        mBackend->current()->notify("abc");
        // Waiting without looking at the count first means the notification has to come through
        // the event loop, not inside notify().
        QVERIFY(rx.wait(2000));
        QCOMPARE(rx.first().first().toByteArray(), QByteArray("abc"));
    }

    void notificationsSwitchedOffEndTheLink()
    {
        FakeBleBackend::Peripheral p;
        // The device confirms the descriptor write with notifications off. Such a link could not
        // receive, so it is released and never reported as connected.
        p.confirmsDescriptorAs = QByteArray::fromHex("0000");
        mBackend->peripherals.insert(deviceA, p);
        QSignalSpy connected(mUart.get(), &BleUart::connected);
        QSignalSpy released(mUart.get(), &BleUart::released);
        mUart->startConnect(deviceA);
        QVERIFY(released.wait(2000));
        QCOMPARE(connected.count(), 0);
        QVERIFY(!mUart->isConnected() && !mUart->isConnecting());
    }

    // Only a missing service releases the connection early. In the other rows it stays open, and
    // in all five the user hears of the failure through the time-out.
    void missingPartsEndInTheTimeOut_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("released");
        QTest::newRow("service") << "service" << true;
        QTest::newRow("tx") << "tx" << false;
        QTest::newRow("rx") << "rx" << false;
        QTest::newRow("descriptor") << "descriptor" << false;
        QTest::newRow("no answer") << "answer" << false;
    }

    void missingPartsEndInTheTimeOut()
    {
        QFETCH(QString, missing);
        QFETCH(bool, released);
        FakeBleBackend::Peripheral p;
        // Each row names one part, so exactly one of these flags is false and the other steps
        // work.
        p.hasUartService = missing != QLatin1String("service");
        p.hasTx = missing != QLatin1String("tx");
        p.hasRx = missing != QLatin1String("rx");
        p.hasNotifyDescriptor = missing != QLatin1String("descriptor");
        p.answersConnect = missing != QLatin1String("answer");
        mBackend->peripherals.insert(deviceA, p);
        QSignalSpy errors(mUart.get(), &BleUart::bleError);
        QSignalSpy releases(mUart.get(), &BleUart::released);
        mUart->startConnect(deviceA);
        QTest::qWait(50); // every step the peripheral answers
        QCOMPARE(releases.count(), released ? 1 : 0);
        QVERIFY(!mUart->isConnected());
        QVERIFY(errors.isEmpty());
        // The timer runs on even where the connection was released already, because it is what
        // reports the failure.
        QVERIFY(connectTimer()->isActive());

        // A scan report meanwhile leaves the time-out running.
        mUart->startScan();
        mBackend->advertise(deviceB, QStringLiteral("Other"), {uart});
        mBackend->finishScan();
        QVERIFY(connectTimer()->isActive());

        // Fires the time-out by name instead of waiting for it; the signal is private to QTimer
        // and cannot be emitted from here.
        QMetaObject::invokeMethod(connectTimer(), "timeout");
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), QStringLiteral("BLE connect timed out."));
        QVERIFY(!mUart->isConnecting());
    }

    // No adapter: the failure comes inside the connection call. One error,
    // and no time-out ten seconds later.
    void synchronousFailureIsReportedOnce()
    {
        FakeBleBackend::Peripheral p;
        p.connectErrorNow = QStringLiteral("InvalidBluetoothAdapterError");
        mBackend->peripherals.insert(deviceA, p);
        QSignalSpy errors(mUart.get(), &BleUart::bleError);
        mUart->startConnect(deviceA);
        // Checked without running the event loop, so the error must have come before
        // startConnect() returned. The timer must be stopped even on that path.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(),
                 QStringLiteral("BLE error: InvalidBluetoothAdapterError"));
        QVERIFY(!connectTimer()->isActive());
        QVERIFY(!mUart->isConnecting());
    }

    void laterControllerErrorStopsTheTimeOut()
    {
        FakeBleBackend::Peripheral p;
        p.connectErrorLater = QStringLiteral("UnknownRemoteDeviceError");
        mBackend->peripherals.insert(deviceA, p);
        QSignalSpy errors(mUart.get(), &BleUart::bleError);
        mUart->startConnect(deviceA);
        // Here the error arrives through the event loop, after startConnect() has returned and the
        // timer has started.
        QVERIFY(errors.wait(2000));
        QCOMPARE(errors.first().first().toString(), QStringLiteral("BLE error: UnknownRemoteDeviceError"));
        QVERIFY(!connectTimer()->isActive());
    }

    void newAttemptReleasesThePendingOne()
    {
        FakeBleBackend::Peripheral silent;
        silent.answersConnect = false;
        mBackend->peripherals.insert(deviceA, silent);
        mUart->startConnect(deviceA);
        // A QPointer turns null when its object is deleted, which is how the test sees that the
        // replaced connection is really gone.
        QPointer<BleConnection> first = mBackend->current();
        QVERIFY(connectTimer()->isActive());
        QVERIFY(connectTo(deviceB));
        // The replaced connection is deleted later, not inside startConnect(), so the pending
        // deletion is carried out before looking.
        deleteReleased();
        QVERIFY(first.isNull());
        QCOMPARE(mBackend->connectionsMade, 2);

        // Abandoning a pending attempt leaves no time-out behind.
        mUart->startConnect(deviceA);
        // deviceA is still scripted as silent from above, so this attempt stays pending as well.
        QVERIFY(connectTimer()->isActive());
        mUart->disconnectBle();
        QVERIFY(!connectTimer()->isActive());
        QVERIFY(!mUart->isConnecting());
    }

    // The stack invalidates the service while a released link goes away;
    // that is no unintentional disconnect. A device that drops is one.
    void onlyAnUnaskedDropIsUnintentional()
    {
        QSignalSpy unintentional(mUart.get(), &BleUart::unintentionalDisconnect);
        QVERIFY(connectTo(deviceA));
        mUart->disconnectBle();
        QVERIFY(!mUart->isConnected());
        deleteReleased();
        // The old link has now been destroyed, and whatever it signalled on the way has been
        // delivered, so the zero below covers the whole teardown.
        QVERIFY(mBackend->current() == nullptr);
        QCOMPARE(unintentional.count(), 0);

        QVERIFY(connectTo(deviceA));
        mBackend->current()->drop();
        // Counted straight after drop(), so the loss is reported within that call.
        QCOMPARE(unintentional.count(), 1);
        QVERIFY(!mUart->isConnected());
        deleteReleased();
        // Deleting the dropped link must not report the same loss a second time.
        QCOMPARE(unintentional.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBleUart)
#include "tst_bleuart.moc"
