/*
 * Carries raw bytes over one Bluetooth LE link, using a BleBackend to scan and a BleConnection for
 * the link itself. Start-up is a chain in which the connection's report on one step triggers the
 * next: connected, services discovered, service opened, notify descriptor written. The link counts
 * as connected only once that last write is confirmed. One single-shot timer covers the whole
 * chain. The handlers share mConnection, which release() nulls when an attempt or link ends. Scan
 * results gather in mDevices and go out as a whole map through scanDone.
 */
#include "bleuart.h"

#include "links/linkslog.h"

#include <QSettings>

namespace {

// A function-local static is made on the first call, so a factory can be installed at whatever
// point of start-up. It is returned by reference because setBackendFactory() assigns through it.
BleUart::BackendFactory &backendFactory()
{
    static BleUart::BackendFactory factory;
    return factory;
}

std::function<bool()> &permissionCheck()
{
    static std::function<bool()> check;
    return check;
}

// Whether the stored "blePreferred" array marks the device: the store is
// read, not the session's unsaved flags.
bool storedPreferred(const QString &id)
{
    QSettings settings;
    bool preferred = false;
    const int size = settings.beginReadArray(QStringLiteral("blePreferred"));
    // An entry with the right address but without the preferred flag does not end the search, so a
    // later entry for the same address can still mark the device.
    for (int i = 0; i < size && !preferred; ++i) {
        settings.setArrayIndex(i);
        preferred = settings.value(QStringLiteral("address")).toString() == id &&
                    settings.value(QStringLiteral("preferred")).toBool();
    }
    settings.endArray();
    return preferred;
}

} // namespace

void BleUart::setBackendFactory(BackendFactory factory)
{
    backendFactory() = std::move(factory);
}

void BleUart::setPermissionCheck(std::function<bool()> check)
{
    permissionCheck() = std::move(check);
}

// The factory runs before this object exists, so it is given no parent; the other constructor
// adopts the result. No factory, or one that returns null, gives a transport without a backend.
BleUart::BleUart(QObject *parent)
    : BleUart(backendFactory() ? backendFactory()(nullptr) : nullptr, parent)
{
}

BleUart::BleUart(BleBackend *backend, QObject *parent)
    : QObject(parent)
    , mBackend(backend)
    , mConnectTimer(this)
{
    mConnectTimer.setSingleShot(true);
    mConnectTimer.setTimerType(Qt::PreciseTimer);
    mConnectTimer.setObjectName(QStringLiteral("bleConnectTimer"));
    connect(&mConnectTimer, &QTimer::timeout, this, &BleUart::connectTimedOut);
    if (!mBackend)
        return;
    mBackend->setParent(this);
    connect(mBackend, &BleBackend::deviceDiscovered, this, &BleUart::addDevice);
    connect(mBackend, &BleBackend::scanError, this, &BleUart::deviceScanError);
    connect(mBackend, &BleBackend::scanFinished, this, &BleUart::scanFinished);
}

BleUart::~BleUart()
{
    // At once, not later: nothing of the link outlives the transport.
    if (mConnection) {
        // Deleting the connection may make it emit, so it is cut off first and cannot call into a
        // transport that is being destroyed. release() would not do here: it leaves the deletion
        // to the event loop and emits released().
        mConnection->disconnect(this);
        delete mConnection.data();
    }
}

QString BleUart::permissionText()
{
    return tr("Bluetooth permission is required. Allow Bluetooth in the application settings.");
}

QString BleUart::scanErrorText(const QString &errorName)
{
    // Without an adapter the stack reports an input-output error.
    if (errorName == QLatin1String("InputOutputError") || errorName == QLatin1String("NoBackend"))
        return tr("No Bluetooth adapter found on this computer.");
    if (errorName == QLatin1String("PoweredOffError"))
        return tr("Bluetooth is switched off. Switch it on and scan again.");
    if (errorName == QLatin1String("UnsupportedPlatformError") ||
        errorName == QLatin1String("UnsupportedDiscoveryMethod"))
        return tr("This computer's Bluetooth cannot scan for Bluetooth LE devices.");
    if (errorName == QLatin1String("LocationServiceTurnedOffError"))
        return tr("Location services are off; Bluetooth scans need them. Switch them on and scan again.");
    if (errorName == QLatin1String("MissingPermissionsError"))
        return permissionText();
    return tr("The Bluetooth scan failed (%1).").arg(errorName);
}

bool BleUart::permitted()
{
    return !permissionCheck() || permissionCheck()();
}

void BleUart::startScan()
{
    // A refused scan still ends with scanDone and its done flag set, so a listener waiting for the
    // end gets one before the error text arrives. When both backend and permission are lacking,
    // the text names the missing adapter.
    if (!permitted() || !mBackend) {
        mScanDone = true;
        Q_EMIT scanDone({}, true);
        Q_EMIT bleError(mBackend ? permissionText() : scanErrorText(QStringLiteral("NoBackend")));
        return;
    }
    mDevices.clear();
    mScanDone = false;
    mBackend->startScan();
}

void BleUart::emitScanDone()
{
    Q_EMIT scanDone(mDevices, mScanDone);
}

void BleUart::addDevice(const BleDeviceInfo &info)
{
    if (!info.lowEnergy)
        return;
    // A preferred device is listed even when it does not advertise the service. The id must match
    // the stored address exactly, while the service UUID may come in either letter case.
    const bool listed =
        storedPreferred(info.id) || info.serviceUuids.contains(serviceUuid(), Qt::CaseInsensitive);
    if (listed)
        mDevices.insert(info.id, info.name);
    // Sent even when this device was not listed. It carries the whole map so far, and a device
    // reported again only replaces its name, as the map is keyed by id.
    Q_EMIT scanDone(mDevices, false);
}

void BleUart::scanFinished()
{
    mScanDone = true;
    Q_EMIT scanDone(mDevices, true);
}

void BleUart::deviceScanError(const QString &errorName)
{
    qCWarning(lcLinks) << "BLE Scan error: " << errorName;
    // Devices found before the error are discarded, so listeners get an empty map first and then
    // the reason.
    mDevices.clear();
    mScanDone = true;
    Q_EMIT scanDone(mDevices, true);
    Q_EMIT bleError(scanErrorText(errorName));
}

void BleUart::startConnect(const QString &addr)
{
    if (!permitted()) {
        Q_EMIT bleError(permissionText());
        return;
    }
    // Ends an earlier link or attempt, as there is one connection at a time. The permission test
    // stands before this line, so a refused call leaves an existing link untouched.
    release();
    mServiceFound = false;
    mConnected = false;
    if (!mBackend) {
        Q_EMIT bleError(tr("BLE error: ") + QStringLiteral("NoBackend"));
        return;
    }
    BleConnection *connection = mBackend->createConnection(addr, this);
    mConnection = connection;
    // The slots are connected before connectToDevice(), which can already report a failure while
    // it runs.
    connect(connection, &BleConnection::serviceDiscovered, this, &BleUart::serviceDiscovered);
    connect(connection, &BleConnection::discoveryFinished, this, &BleUart::serviceScanDone);
    connect(connection, &BleConnection::errorOccurred, this, &BleUart::controllerError);
    connect(connection, &BleConnection::connected, this, &BleUart::deviceConnected);
    connect(connection, &BleConnection::disconnected, this, &BleUart::deviceDisconnected);
    connect(connection, &BleConnection::serviceDetailsDiscovered, this, &BleUart::serviceDetailsDiscovered);
    connect(connection, &BleConnection::serviceInvalidated, this, &BleUart::serviceInvalidated);
    // A service error is logged and nothing more: it neither releases the link nor stops the
    // timer.
    connect(connection, &BleConnection::serviceError, this,
            [](const QString &error) { qCDebug(lcLinks) << "serviceError:" << error; });
    connect(connection, &BleConnection::characteristicChanged, this, &BleUart::updateData);
    connect(connection, &BleConnection::notifyDescriptorWritten, this, &BleUart::confirmedDescriptorWrite);
    connection->connectToDevice();
    // A failure inside the call (no adapter) released the attempt and was
    // reported; no time-out may follow it.
    if (mConnection)
        mConnectTimer.start(connectTimeoutMs);
}

void BleUart::deviceConnected()
{
    if (!mConnection) {
        qCWarning(lcLinks) << "mControl invalid";
        return;
    }
    mConnection->discoverServices();
}

void BleUart::serviceDiscovered(const QString &uuid)
{
    if (uuid.compare(serviceUuid(), Qt::CaseInsensitive) == 0)
        mServiceFound = true;
}

void BleUart::serviceScanDone()
{
    if (!mConnection) {
        qCWarning(lcLinks) << "mControl invalid";
        return;
    }
    // Decided once discovery has finished, since the service may come anywhere among those
    // reported. If it was not seen, openService() is not called; a refusal by openService() ends
    // the attempt in the same way.
    if (!mServiceFound || !mConnection->openService(serviceUuid())) {
        // The time-out still running reports the failure.
        qCWarning(lcLinks) << "BLE UART service not found";
        release();
    }
}

void BleUart::serviceDetailsDiscovered()
{
    if (!mConnection || !mConnection->hasService()) {
        qCWarning(lcLinks) << "mService invalid";
        return;
    }
    // Both characteristics must be there before notifications are switched on, because the link
    // needs one for each direction. The returns here keep the connection and leave the timer
    // running, so an attempt stuck at this point ends in connectTimedOut().
    if (!mConnection->hasCharacteristic(txUuid())) {
        qCDebug(lcLinks) << "BLE Tx characteristic not found";
        return;
    }
    if (!mConnection->hasCharacteristic(rxUuid())) {
        qCDebug(lcLinks) << "BLE Rx characteristic not found";
        return;
    }
    // The bytes 01 00 are the value 1 in little-endian order, which enables notifications in the
    // client characteristic configuration descriptor. The link is not up yet:
    // confirmedDescriptorWrite() waits for the answer.
    if (mConnection->hasNotifyDescriptor(txUuid()))
        mConnection->writeNotifyDescriptor(txUuid(), QByteArray::fromHex("0100"));
}

void BleUart::serviceInvalidated()
{
    qCDebug(lcLinks) << "device disconnected unintentionally";
    Q_EMIT unintentionalDisconnect();
}

void BleUart::confirmedDescriptorWrite(const QString &characteristicUuid, const QByteArray &value)
{
    // A confirmed 00 00 means that notifications are off. No data would arrive any more, so the
    // link is released instead of being declared connected.
    if (characteristicUuid.compare(txUuid(), Qt::CaseInsensitive) == 0 &&
        value == QByteArray::fromHex("0000")) {
        release();
        return;
    }
    // The flag and the timer are settled before the signal, so a slot of connected() finds
    // isConnected() true and can write at once.
    mConnected = true;
    mConnectTimer.stop();
    Q_EMIT connected();
}

void BleUart::updateData(const QString &characteristicUuid, const QByteArray &value)
{
    if (characteristicUuid.compare(txUuid(), Qt::CaseInsensitive) == 0)
        Q_EMIT dataRx(value);
}

// Data is dropped without a report until the descriptor write is confirmed. After that, 45 bytes
// go out as pieces of 20, 20 and 5, since mid() shortens the last one; empty data writes nothing.
void BleUart::writeData(const QByteArray &data)
{
    if (!mConnection || !mConnected || !mConnection->hasService() ||
        !mConnection->hasCharacteristic(rxUuid()))
        return;
    // No queue and no pacing: the pieces go to the stack in order, now.
    for (qsizetype at = 0; at < data.size(); at += maxWriteBytes)
        mConnection->writeWithoutResponse(rxUuid(), data.mid(at, maxWriteBytes));
}

void BleUart::connectTimedOut()
{
    qCDebug(lcLinks) << "BLE connect timeout";
    // Does nothing when serviceScanDone() has already released the attempt; the error below is
    // then the first the user hears of it.
    release();
    Q_EMIT bleError(tr("BLE connect timed out."));
}

void BleUart::controllerError(const QString &errorName)
{
    qCWarning(lcLinks) << "BLE error:" << errorName;
    release();
    mConnectTimer.stop();
    Q_EMIT bleError(tr("BLE error: ") + errorName);
}

void BleUart::disconnectBle()
{
    // Abandons a pending attempt too: no time-out reports it later.
    mConnectTimer.stop();
    release();
}

void BleUart::deviceDisconnected()
{
    disconnectBle();
}

void BleUart::release()
{
    // A second call finds no connection and returns, so released() goes out once for each
    // connection.
    if (!mConnection)
        return;
    // Our slots go first: what the stack reports while the link goes away
    // (an invalid service) is no unintentional disconnect.
    BleConnection *connection = mConnection;
    // Cleared before released() is emitted, so a slot of that signal sees no link and may start a
    // new attempt.
    mConnection = nullptr;
    connection->disconnect(this);
    // Deferred because release() can run inside a signal of this very connection, as in
    // controllerError(); deleting it there would destroy the emitter during its own call.
    connection->deleteLater();
    Q_EMIT released();
}
