/*
 * Adapts a BleUart transport to the Link interface: received bytes pass straight through, and the
 * transport's connected and released signals become opened() and closed().
 */
#include "blelink.h"

#include "links/bleuart.h"

#include <QSettings>

BleLink::BleLink(QObject *parent)
    : BleLink(new BleUart, parent)
{
}

BleLink::BleLink(BleUart *transport, QObject *parent)
    : Link(parent)
    , mTransport(transport)
{
    // Parenting makes the link delete the transport with itself, including the one the other
    // constructor creates without a parent.
    mTransport->setParent(this);
    connect(mTransport, &BleUart::dataRx, this, &Link::bytesReceived);
    connect(mTransport, &BleUart::connected, this, [this] {
        mWasUp = true;
        Q_EMIT opened();
    });
    connect(mTransport, &BleUart::released, this, [this] {
        // An attempt released before it ever connected emits nothing, so closed() comes only after
        // an opened().
        if (!mWasUp)
            return;
        // Cleared before emitting, so a release during a closed() handler cannot emit it twice.
        mWasUp = false;
        Q_EMIT closed();
    });
}

void BleLink::open(const QString &address)
{
    mAddress = address;
    mTransport->startConnect(address);
}

bool BleLink::isUp() const
{
    return mTransport->isConnected();
}

void BleLink::write(const QByteArray &frame)
{
    mTransport->writeData(frame);
}

void BleLink::close()
{
    mTransport->disconnectBle();
}

QString BleLink::description() const
{
    // Identifiers here are addresses, shown whole.
    return tr("Connected (BLE) to %1").arg(mAddress);
}

void BleLink::readTarget(const QSettings &store)
{
    // With nothing stored, this empties the address.
    mAddress = store.value(QStringLiteral("ble_addr")).toString();
}

void BleLink::writeTarget(QSettings &store) const
{
    store.setValue(QStringLiteral("ble_addr"), mAddress);
}

bool BleLink::reopen()
{
    // True means only that an attempt was requested; opened() reports success.
    mTransport->startConnect(mAddress);
    return true;
}
