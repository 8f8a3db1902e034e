#ifndef BRINDLOW_QTBLE_QTBLEBACKEND_H
#define BRINDLOW_QTBLE_QTBLEBACKEND_H

#include "links/blebackend.h"

#include <QLowEnergyService>
#include <QPointer>

class QBluetoothDeviceDiscoveryAgent;
class QLowEnergyController;

// The Bluetooth LE central of the platform, through Qt Bluetooth (BlueZ on
// Linux). Devices are named by their address: BlueZ reports no device UUID.
class QtBleBackend : public BleBackend
{
    Q_OBJECT

public:
    explicit QtBleBackend(QObject *parent = nullptr);

    // Makes every transport created from now on use this backend.
    static void install();

    bool adapterAvailable() const override;
    void startScan() override;
    BleConnection *createConnection(const QString &deviceId, QObject *parent) override;

private:
    QBluetoothDeviceDiscoveryAgent *mAgent = nullptr;
};

// One QLowEnergyController and its service object.
class QtBleConnection : public BleConnection
{
    Q_OBJECT

public:
    QtBleConnection(const QString &deviceId, QObject *parent);
    ~QtBleConnection() override;

    void connectToDevice() override;
    void discoverServices() override;
    bool openService(const QString &serviceUuid) override;
    bool hasService() const override { return mService != nullptr; }
    bool hasCharacteristic(const QString &uuid) const override;
    bool hasNotifyDescriptor(const QString &characteristicUuid) const override;
    void writeNotifyDescriptor(const QString &characteristicUuid, const QByteArray &value) override;
    void writeWithoutResponse(const QString &characteristicUuid, const QByteArray &data) override;

private:
    QLowEnergyController *mControl = nullptr;
    QPointer<QLowEnergyService> mService;
};

#endif // BRINDLOW_QTBLE_QTBLEBACKEND_H
