#ifndef BRINDLOW_LINKS_BLEUART_H
#define BRINDLOW_LINKS_BLEUART_H

#include "links/blebackend.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <functional>

// The Bluetooth LE transport: the central towards one peripheral that offers
// the UART service. It scans (low energy only) for devices that advertise
// the service or that the user marked preferred, connects to one by its
// identifier, finds the service and its two characteristics, switches on
// notifications, writes outgoing bytes in pieces of at most 20 bytes without
// response, and hands every notification on as raw bytes. Framing is not
// its business.
//
// It reaches the Bluetooth stack only through a BleBackend, which the
// application installs with setBackendFactory().
class BleUart : public QObject
{
    Q_OBJECT

public:
    static constexpr int connectTimeoutMs = 10000;
    static constexpr int maxWriteBytes = 20;
    static QString serviceUuid() { return QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e"); }
    // The characteristic the transport writes to, and the one that notifies.
    static QString rxUuid() { return QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e"); }
    static QString txUuid() { return QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e"); }

    using BackendFactory = std::function<BleBackend *(QObject *parent)>;
    // Makes the backend of every transport created from now on.
    static void setBackendFactory(BackendFactory factory);
    // Answers whether Bluetooth may be used; granted unless installed.
    static void setPermissionCheck(std::function<bool()> check);

    // With the installed backend (none: scans and connections fail).
    explicit BleUart(QObject *parent = nullptr);
    // With `backend`, which the transport takes.
    BleUart(BleBackend *backend, QObject *parent);
    ~BleUart() override;

    Q_INVOKABLE void startScan();
    Q_INVOKABLE void startConnect(const QString &addr);
    Q_INVOKABLE void disconnectBle();
    Q_INVOKABLE bool isConnected() const { return mConnection && mConnected; }
    Q_INVOKABLE bool isConnecting() const { return mConnection && !mConnected; }
    Q_INVOKABLE void emitScanDone();
    // Whether the machine has a Bluetooth adapter.
    Q_INVOKABLE bool isAvailable() const { return mBackend && mBackend->adapterAvailable(); }

public Q_SLOTS:
    void writeData(const QByteArray &data);
    // The link ended: the same as disconnectBle().
    void deviceDisconnected();

Q_SIGNALS:
    void dataRx(const QByteArray &data);
    void scanDone(const QVariantMap &devs, bool done);
    void bleError(const QString &info);
    // The device confirmed that notifications are on: the link carries data.
    void connected();
    // The UART service became invalid without being asked to.
    void unintentionalDisconnect();
    // A connection or attempt was released.
    void released();

private:
    static QString permissionText();
    bool permitted();
    void addDevice(const BleDeviceInfo &info);
    void scanFinished();
    void deviceScanError(const QString &errorName);
    void serviceDiscovered(const QString &uuid);
    void serviceScanDone();
    void controllerError(const QString &errorName);
    void deviceConnected();
    void serviceDetailsDiscovered();
    void serviceInvalidated();
    void updateData(const QString &characteristicUuid, const QByteArray &value);
    void confirmedDescriptorWrite(const QString &characteristicUuid, const QByteArray &value);
    void connectTimedOut();
    void release();

    BleBackend *mBackend = nullptr;
    QPointer<BleConnection> mConnection;
    QTimer mConnectTimer;
    QVariantMap mDevices;
    bool mServiceFound = false;
    bool mConnected = false;
    bool mScanDone = true;
};

#endif // BRINDLOW_LINKS_BLEUART_H
