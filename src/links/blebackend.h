#ifndef BRINDLOW_LINKS_BLEBACKEND_H
#define BRINDLOW_LINKS_BLEBACKEND_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// One device a Bluetooth scan reported.
struct BleDeviceInfo
{
    QString id;   // the device's stable identifier text (its address)
    QString name; // as advertised; may be empty
    bool lowEnergy = true;
    QStringList serviceUuids; // advertised, lower case without braces
};

// The central's connection to one peripheral and the one service it opens
// on it. Made by a BleBackend for each attempt; the transport connects to
// its signals and, when the attempt or link ends, disconnects from it before
// releasing it, so nothing it reports while going away reaches the
// transport. Deleting it disconnects from the device.
class BleConnection : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void connectToDevice() = 0;
    virtual void discoverServices() = 0;
    // Makes the service object for `serviceUuid` (dropping an earlier one)
    // and discovers its details; false when the device has no such service.
    virtual bool openService(const QString &serviceUuid) = 0;
    virtual bool hasService() const = 0;
    virtual bool hasCharacteristic(const QString &uuid) const = 0;
    // The Client Characteristic Configuration descriptor (0x2902) of a
    // characteristic of the open service.
    virtual bool hasNotifyDescriptor(const QString &characteristicUuid) const = 0;
    virtual void writeNotifyDescriptor(const QString &characteristicUuid, const QByteArray &value) = 0;
    virtual void writeWithoutResponse(const QString &characteristicUuid, const QByteArray &data) = 0;

Q_SIGNALS:
    void connected();
    void disconnected();
    // A failure of the controller, named by Qt's enumerator (may be empty).
    void errorOccurred(const QString &errorName);
    void serviceDiscovered(const QString &serviceUuid);
    void discoveryFinished();
    // The open service's characteristics and descriptors are known.
    void serviceDetailsDiscovered();
    // The open service became invalid (the device went away).
    void serviceInvalidated();
    void serviceError(const QString &errorName);
    void characteristicChanged(const QString &characteristicUuid, const QByteArray &value);
    void notifyDescriptorWritten(const QString &characteristicUuid, const QByteArray &value);
};

// The platform's Bluetooth LE central: scanning and connections. The
// transport (BleUart) holds every rule of the UART link and talks to the
// stack only through this; the application installs the Qt Bluetooth one,
// tests a scripted one.
class BleBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the machine has a Bluetooth adapter at all.
    virtual bool adapterAvailable() const = 0;
    // Starts a low-energy scan; reports arrive through the signals.
    virtual void startScan() = 0;
    // A connection to the device with this identifier, not yet connecting.
    virtual BleConnection *createConnection(const QString &deviceId, QObject *parent) = 0;

Q_SIGNALS:
    void deviceDiscovered(const BleDeviceInfo &info);
    void scanError(const QString &errorName);
    void scanFinished();
};

#endif // BRINDLOW_LINKS_BLEBACKEND_H
