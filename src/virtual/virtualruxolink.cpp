#include "virtualruxolink.h"

#include "virtual/virtualruxo.h"

VirtualRuxoLink::VirtualRuxoLink(QObject *parent)
    : Link(parent)
    , mController(new VirtualRuxo(this))
{
    // The session hands received bytes on a later turn of the event loop, so
    // a reply never arrives inside the call that sent the request.
    connect(mController, &VirtualRuxo::dataToSend, this, &Link::bytesReceived);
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

bool VirtualRuxoLink::reopen()
{
    open();
    return true;
}
