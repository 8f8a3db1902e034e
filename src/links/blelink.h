#ifndef BRINDLOW_LINKS_BLELINK_H
#define BRINDLOW_LINKS_BLELINK_H

#include "links/link.h"

class BleUart;

// The session's link over Bluetooth LE, through the UART transport. Its
// target, the device identifier, is kept under "ble_addr". It is up while
// the transport is connected; the link comes up when the device confirms
// notifications.
class BleLink : public Link
{
    Q_OBJECT

public:
    // With a transport of the installed Bluetooth backend.
    explicit BleLink(QObject *parent = nullptr);
    // With `transport`, which the link takes.
    BleLink(BleUart *transport, QObject *parent);

    BleUart *transport() const { return mTransport; }
    // Remembers the device as the target and connects to it.
    void open(const QString &address);
    QString address() const { return mAddress; }

    Kind kind() const override { return KindBle; }
    bool isUp() const override;
    void write(const QByteArray &frame) override;
    void close() override;
    QString description() const override;
    void readTarget(const QSettings &store) override;
    void writeTarget(QSettings &store) const override;
    bool reopen() override;

private:
    BleUart *mTransport;
    QString mAddress;
    bool mWasUp = false;
};

#endif // BRINDLOW_LINKS_BLELINK_H
