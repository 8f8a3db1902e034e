/*
 * Puts Qt Bluetooth behind the BleBackend and BleConnection interfaces, turning its UUIDs,
 * addresses and error enums into strings. A scan announces devices by an id, and createConnection
 * builds a controller from such an id. From there connectToDevice, discoverServices and
 * openService follow in that order, each waiting for the signal that the step before has finished.
 * Once serviceDetailsDiscovered has gone out, characteristics can be looked up and written. These
 * later calls share mService and treat a null one as no open service.
 */
#include "qtblebackend.h"

#include "links/bleuart.h"
#include "links/linkslog.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaEnum>

namespace {

// The enumerator's name as Qt's meta-object knows it; a value without a key gives an empty text.
template<typename Enum> QString enumName(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

QBluetoothUuid uuidOf(const QString &text)
{
    return QBluetoothUuid(QUuid::fromString(text));
}

// One spelling for the UUIDs handed out, lower case without braces, so that they can be compared
// as strings.
QString textOf(const QBluetoothUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

BleDeviceInfo deviceInfo(const QBluetoothDeviceInfo &info)
{
    BleDeviceInfo device;
    // The UUID stands in where the platform hides addresses. The QtBleConnection constructor
    // parses this text back, so the two must agree on its form.
    device.id = info.address().isNull() ? info.deviceUuid().toString() : info.address().toString();
    device.name = info.name();
    device.lowEnergy = info.coreConfigurations().testFlag(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    for (const QBluetoothUuid &uuid : info.serviceUuids())
        device.serviceUuids.append(textOf(uuid));
    return device;
}

// Whether a system bus may be listening: the environment names one, or
// its usual socket is there. Without either there is no bus to ask, and
// connecting only to learn that starts Qt's bus thread and brings its code
// and libdbus's into memory for the rest of the run.
bool systemBusMayListen()
{
    return qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") ||
           QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) ||
           QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"));
}

} // namespace

QtBleBackend::QtBleBackend(QObject *parent)
    : BleBackend(parent)
{
}

void QtBleBackend::install()
{
    BleUart::setBackendFactory([](QObject *parent) { return new QtBleBackend(parent); });
}

bool QtBleBackend::adapterAvailable() const
{
    // Without the Bluetooth service there is no adapter to ask for, and
    // asking would only make Qt complain about it.
    if (!systemBusMayListen())
        return false;
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value())
        return false;
    // The service can run on a machine without an adapter, so its presence alone is not enough.
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

void QtBleBackend::startScan()
{
    // The agent is made at the first scan and kept; connecting again at each scan would deliver
    // every signal several times.
    if (!mAgent) {
        mAgent = new QBluetoothDeviceDiscoveryAgent(this);
        connect(mAgent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                [this](const QBluetoothDeviceInfo &info) { Q_EMIT deviceDiscovered(deviceInfo(info)); });
        connect(mAgent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                [this](QBluetoothDeviceDiscoveryAgent::Error error) { Q_EMIT scanError(enumName(error)); });
        connect(mAgent, &QBluetoothDeviceDiscoveryAgent::finished, this, &BleBackend::scanFinished);
    }
    mAgent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

BleConnection *QtBleBackend::createConnection(const QString &deviceId, QObject *parent)
{
    return new QtBleConnection(deviceId, parent);
}

QtBleConnection::QtBleConnection(const QString &deviceId, QObject *parent)
    : BleConnection(parent)
{
    // Text that does not parse as an address gives a null one and is then read as a device UUID.
    const QBluetoothAddress address(deviceId);
    QBluetoothDeviceInfo info = address.isNull()
                                    ? QBluetoothDeviceInfo(QBluetoothUuid(QUuid::fromString(deviceId)), {}, 0)
                                    : QBluetoothDeviceInfo(address, {}, 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    mControl = QLowEnergyController::createCentral(info, this);
    // Qt assumes a public address unless told otherwise, so this has to be set before
    // connectToDevice uses the controller.
    mControl->setRemoteAddressType(QLowEnergyController::RandomAddress);
    connect(mControl, &QLowEnergyController::serviceDiscovered, this,
            [this](const QBluetoothUuid &uuid) { Q_EMIT serviceDiscovered(textOf(uuid)); });
    connect(mControl, &QLowEnergyController::discoveryFinished, this, &BleConnection::discoveryFinished);
    connect(mControl, &QLowEnergyController::errorOccurred, this,
            [this](QLowEnergyController::Error error) { Q_EMIT errorOccurred(enumName(error)); });
    connect(mControl, &QLowEnergyController::connected, this, &BleConnection::connected);
    connect(mControl, &QLowEnergyController::disconnected, this, &BleConnection::disconnected);
}

QtBleConnection::~QtBleConnection()
{
    // The service first: it belongs to the controller's link.
    delete mService.data();
    delete mControl;
}

void QtBleConnection::connectToDevice()
{
    mControl->connectToDevice();
}

void QtBleConnection::discoverServices()
{
    mControl->discoverServices();
}

bool QtBleConnection::openService(const QString &serviceUuid)
{
    // Deleted later rather than at once, since this call may come from a handler of the old
    // service's own signal.
    if (mService)
        mService->deleteLater();
    // Null when the controller has not discovered a service with this UUID, so discoverServices
    // has to have found it first. mService is then null as well, and hasService reports false.
    mService = mControl->createServiceObject(uuidOf(serviceUuid), this);
    if (!mService)
        return false;
    connect(mService, &QLowEnergyService::stateChanged, this, [this](QLowEnergyService::ServiceState state) {
        if (state == QLowEnergyService::RemoteServiceDiscovered)
            Q_EMIT serviceDetailsDiscovered();
        else if (state == QLowEnergyService::InvalidService)
            Q_EMIT serviceInvalidated();
    });
    connect(mService, &QLowEnergyService::errorOccurred, this,
            [this](QLowEnergyService::ServiceError error) { Q_EMIT serviceError(enumName(error)); });
    connect(mService, &QLowEnergyService::characteristicChanged, this,
            [this](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                Q_EMIT characteristicChanged(textOf(c.uuid()), value);
            });
    connect(mService, &QLowEnergyService::descriptorWritten, this,
            [this](const QLowEnergyDescriptor &d, const QByteArray &value) {
                // Other descriptors are of no interest here: only this one switches notifications.
                if (d.type() != QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration)
                    return;
                // The characteristic whose descriptor this is.
                for (const QLowEnergyCharacteristic &c : mService->characteristics()) {
                    // Every notifying characteristic has a descriptor of this same type, so the
                    // UUID cannot tell whose it is; comparing the descriptors themselves can.
                    if (c.clientCharacteristicConfiguration() == d)
                        Q_EMIT notifyDescriptorWritten(textOf(c.uuid()), value);
                }
            });
    // Started only after the signals are connected, so no state change is missed. True means that
    // discovery was started; its outcome arrives as serviceDetailsDiscovered, serviceInvalidated
    // or serviceError.
    mService->discoverDetails(QLowEnergyService::FullDiscovery);
    return true;
}

// Also false while the details of the open service are still being discovered, as its
// characteristics are not known until then.
bool QtBleConnection::hasCharacteristic(const QString &uuid) const
{
    return mService && mService->characteristic(uuidOf(uuid)).isValid();
}

bool QtBleConnection::hasNotifyDescriptor(const QString &characteristicUuid) const
{
    return mService &&
           mService->characteristic(uuidOf(characteristicUuid)).clientCharacteristicConfiguration().isValid();
}

// Only queues the write: success comes back through notifyDescriptorWritten, failure through
// serviceError. By the Bluetooth standard the bytes 01 00 turn notifications on and 00 00 turn
// them off.
void QtBleConnection::writeNotifyDescriptor(const QString &characteristicUuid, const QByteArray &value)
{
    if (!mService)
        return;
    const QLowEnergyDescriptor descriptor =
        mService->characteristic(uuidOf(characteristicUuid)).clientCharacteristicConfiguration();
    mService->writeDescriptor(descriptor, value);
}

// The peer does not acknowledge this kind of write, so no signal here confirms delivery. Without
// an open service the data is dropped silently.
void QtBleConnection::writeWithoutResponse(const QString &characteristicUuid, const QByteArray &data)
{
    if (!mService)
        return;
    mService->writeCharacteristic(mService->characteristic(uuidOf(characteristicUuid)), data,
                                  QLowEnergyService::WriteWithoutResponse);
}
