#ifndef BRINDLOW_TESTS_FAKEBLEBACKEND_H
#define BRINDLOW_TESTS_FAKEBLEBACKEND_H

#include "links/blebackend.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

// A scripted Bluetooth LE central for tests. Scans report what a test
// advertises; each device the test describes as a peripheral answers a
// connection step by step on later turns of the event loop, the way the
// stack does: with or without the UART service, its characteristics or the
// notification descriptor, with an error at once or later, or not at all.
// A peripheral with a `peer` passes what is written to it on and answers in
// notifications of at most 20 bytes.
class FakeBleBackend : public BleBackend
{
    Q_OBJECT

public:
    struct Peripheral
    {
        bool answersConnect = true;
        QString connectErrorNow; // reported inside connectToDevice()
        QString connectErrorLater;
        bool hasUartService = true;
        bool hasTx = true;
        bool hasRx = true;
        bool hasNotifyDescriptor = true;
        // Confirms a notification switch with this value instead of the one written.
        QByteArray confirmsDescriptorAs;
        // Gets every write (a controller behind the radio); it answers
        // through answer() of the connection.
        std::function<void(const QByteArray &write)> peer;
    };

    class Connection;

    bool adapter = true;
    QHash<QString, Peripheral> peripherals;
    // Everything written without response, per write, in order.
    QList<QByteArray> writes;
    QList<QByteArray> descriptorWrites;
    int scansStarted = 0;
    int connectionsMade = 0;

    bool adapterAvailable() const override { return adapter; }
    void startScan() override { ++scansStarted; }
    BleConnection *createConnection(const QString &deviceId, QObject *parent) override;

    // Scan reports, as the stack makes them.
    void advertise(const QString &id, const QString &name, const QStringList &services = {},
                   bool lowEnergy = true);
    void finishScan() { Q_EMIT scanFinished(); }
    void failScan(const QString &errorName) { Q_EMIT scanError(errorName); }

    // The connection made last, while it lives.
    Connection *current() const;
    // Makes device `id` a peripheral whose writes reach `controller` (a
    // framed peer with a dataToSend(QByteArray) signal and processData()).
    template<typename Controller> void attach(const QString &id, Controller *controller)
    {
        peripherals[id].peer = [controller](const QByteArray &write) { controller->processData(write); };
        connect(controller, &Controller::dataToSend, this, &FakeBleBackend::answerCurrent);
    }
    // Bytes of the peripheral on the current connection, if any.
    void answerCurrent(const QByteArray &bytes);

private:
    QPointer<Connection> mCurrent;
};

class FakeBleBackend::Connection : public BleConnection
{
    Q_OBJECT

public:
    Connection(FakeBleBackend *backend, const QString &id, QObject *parent);
    // Deleting the stack's objects invalidates the service first, as the
    // real stack does while the link goes away.
    ~Connection() override;

    void connectToDevice() override;
    void discoverServices() override;
    bool openService(const QString &serviceUuid) override;
    bool hasService() const override { return mServiceOpen; }
    bool hasCharacteristic(const QString &uuid) const override;
    bool hasNotifyDescriptor(const QString &characteristicUuid) const override;
    void writeNotifyDescriptor(const QString &characteristicUuid, const QByteArray &value) override;
    void writeWithoutResponse(const QString &characteristicUuid, const QByteArray &data) override;

    // The peripheral goes away: the service becomes invalid, then the
    // controller reports the disconnection.
    void drop();
    // A notification of the TX characteristic.
    void notify(const QByteArray &value);
    // Bytes of the peripheral, notified in pieces of at most 20 bytes.
    void answer(const QByteArray &bytes);

private:
    void later(std::function<void()> step);

    FakeBleBackend *mBackend;
    Peripheral mPeripheral;
    bool mServiceOpen = false;
};

inline FakeBleBackend::Connection *FakeBleBackend::current() const
{
    return mCurrent;
}

#endif // BRINDLOW_TESTS_FAKEBLEBACKEND_H
