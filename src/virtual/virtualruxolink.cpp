#include "virtualruxolink.h"

#include "session/ruxointerface.h"
#include "virtual/virtualruxo.h"

VirtualRuxoLink::VirtualRuxoLink(QObject *parent)
    : SimulatedLink(parent)
    , mController(new VirtualRuxo(this))
{
    // The session takes these bytes through a queued connection, so a reply
    // never arrives inside the call that sent the request.
    connect(mController, &VirtualRuxo::dataToSend, this, &Link::bytesReceived);
}

void VirtualRuxoLink::install()
{
    RuxoInterface::setVirtualLinkFactory([](QObject *parent) { return new VirtualRuxoLink(parent); });
}

void VirtualRuxoLink::open()
{
    mUp = true;
    Q_EMIT opened();
}

void VirtualRuxoLink::write(const QByteArray &frame)
{
    if (mUp)
        mController->processData(frame);
}

void VirtualRuxoLink::close()
{
    if (!mUp)
        return;
    mUp = false;
    mController->resetState();
    Q_EMIT closed();
}

QString VirtualRuxoLink::description() const
{
    return tr("Connected to Virtual ESC");
}
