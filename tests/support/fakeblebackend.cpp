/*
 * Plays the Bluetooth LE stack in memory, so that a client can scan, connect and exchange bytes
 * without a radio. A connection takes a copy of the scripted peripheral and reports its progress
 * through signals, which are mostly queued so that the caller returns before its handlers run.
 * Writes are logged in the backend and handed to the peripheral's peer, whose answers come back
 * through answerCurrent() as notifications. The backend only tracks the newest connection, so
 * answers go to that one.
 */
#include "fakeblebackend.h"

#include "links/bleuart.h"

#include <QTimer>

namespace {

// A device nobody described: it never answers a connection.
FakeBleBackend::Peripheral silentPeripheral()
{
    FakeBleBackend::Peripheral silent;
    silent.answersConnect = false;
    return silent;
}

} // namespace

BleConnection *FakeBleBackend::createConnection(const QString &deviceId, QObject *parent)
{
    ++connectionsMade;
    auto *connection = new Connection(this, deviceId, parent);
    mCurrent = connection;
    return connection;
}

void FakeBleBackend::answerCurrent(const QByteArray &bytes)
{
    // The pointer clears itself when the connection is deleted, so an answer that comes after that
    // is dropped.
    if (mCurrent)
        mCurrent->answer(bytes);
}

void FakeBleBackend::advertise(const QString &id, const QString &name, const QStringList &services,
                               bool lowEnergy)
{
    Q_EMIT deviceDiscovered(BleDeviceInfo{id, name, lowEnergy, services});
}

FakeBleBackend::Connection::Connection(FakeBleBackend *backend, const QString &id, QObject *parent)
    : BleConnection(parent)
    , mBackend(backend)
    , mPeripheral(backend->peripherals.value(id, silentPeripheral()))
{
}

FakeBleBackend::Connection::~Connection()
{
    if (mServiceOpen)
        Q_EMIT serviceInvalidated();
}

void FakeBleBackend::Connection::later(std::function<void()> step)
{
    // The connection is the timer's context: deleting it cancels the steps still queued, so none
    // of them runs on a dead object.
    QTimer::singleShot(0, this, std::move(step));
}

void FakeBleBackend::Connection::connectToDevice()
{
    // An immediate error wins over a later one, and either wins over answersConnect. With none of
    // them set the client hears nothing and has to time out.
    if (!mPeripheral.connectErrorNow.isEmpty()) {
        Q_EMIT errorOccurred(mPeripheral.connectErrorNow);
        return;
    }
    if (!mPeripheral.connectErrorLater.isEmpty()) {
        later([this] { Q_EMIT errorOccurred(mPeripheral.connectErrorLater); });
        return;
    }
    if (mPeripheral.answersConnect)
        later([this] { Q_EMIT connected(); });
}

void FakeBleBackend::Connection::discoverServices()
{
    later([this] {
        Q_EMIT serviceDiscovered(QStringLiteral("00001800-0000-1000-8000-00805f9b34fb"));
        if (mPeripheral.hasUartService)
            Q_EMIT serviceDiscovered(BleUart::serviceUuid());
        Q_EMIT discoveryFinished();
    });
}

bool FakeBleBackend::Connection::openService(const QString &serviceUuid)
{
    if (!mPeripheral.hasUartService || serviceUuid != BleUart::serviceUuid())
        return false;
    // Characteristics can be queried as soon as this returns true, before serviceDetailsDiscovered
    // arrives.
    mServiceOpen = true;
    later([this] { Q_EMIT serviceDetailsDiscovered(); });
    return true;
}

bool FakeBleBackend::Connection::hasCharacteristic(const QString &uuid) const
{
    return mServiceOpen && ((uuid == BleUart::txUuid() && mPeripheral.hasTx) ||
                            (uuid == BleUart::rxUuid() && mPeripheral.hasRx));
}

bool FakeBleBackend::Connection::hasNotifyDescriptor(const QString &characteristicUuid) const
{
    return hasCharacteristic(characteristicUuid) && mPeripheral.hasNotifyDescriptor;
}

void FakeBleBackend::Connection::writeNotifyDescriptor(const QString &characteristicUuid,
                                                       const QByteArray &value)
{
    mBackend->descriptorWrites.append(value);
    // Only a null value means "echo what was written"; an empty but non-null one is confirmed as
    // empty.
    const QByteArray confirmed =
        mPeripheral.confirmsDescriptorAs.isNull() ? value : mPeripheral.confirmsDescriptorAs;
    later([this, characteristicUuid, confirmed] {
        Q_EMIT notifyDescriptorWritten(characteristicUuid, confirmed);
    });
}

void FakeBleBackend::Connection::writeWithoutResponse(const QString &characteristicUuid,
                                                      const QByteArray &data)
{
    if (characteristicUuid != BleUart::rxUuid())
        return;
    mBackend->writes.append(data);
    if (mPeripheral.peer)
        mPeripheral.peer(data);
}

void FakeBleBackend::Connection::answer(const QByteArray &bytes)
{
    // With a limit of 20, 45 bytes go out as 20, 20 and 5; no bytes give no notification.
    for (qsizetype at = 0; at < bytes.size(); at += BleUart::maxWriteBytes)
        notify(bytes.mid(at, BleUart::maxWriteBytes));
}

void FakeBleBackend::Connection::notify(const QByteArray &value)
{
    later([this, value] { Q_EMIT characteristicChanged(BleUart::txUuid(), value); });
}

void FakeBleBackend::Connection::drop()
{
    // Cleared before the signals, so handlers already see hasService() as false and the destructor
    // does not invalidate the service a second time.
    mServiceOpen = false;
    Q_EMIT serviceInvalidated();
    Q_EMIT disconnected();
}
