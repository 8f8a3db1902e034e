/*
 * Feeds written frames straight to a controller object and passes its output on as received bytes.
 * The controller is made on the first open and survives a close, which only resets its state.
 */
#ifndef BRINDLOW_TESTS_APP_SIMULATEDLINKFORTEST_H
#define BRINDLOW_TESTS_APP_SIMULATEDLINKFORTEST_H

#include "session/link.h"
#include "virtual/virtualruxo.h"

#include <QPointer>

// A link to a simulated controller living in the test process, for the
// tests of the full interface.
class SimulatedLinkForTest : public SimulatedLink
{
public:
    using SimulatedLink::SimulatedLink;

    void open() override
    {
        // Creating it once also connects it once; a second connection would deliver each reply
        // twice.
        if (!mRuxo) {
            mRuxo = new VirtualRuxo(this);
            connect(mRuxo, &VirtualRuxo::dataToSend, this, &Link::bytesReceived);
        }
        mUp = true;
        Q_EMIT opened();
    }
    bool isUp() const override { return mUp; }
    void write(const QByteArray &frame) override
    {
        if (mUp && mRuxo)
            mRuxo->processData(frame);
    }
    void close() override
    {
        if (!mUp)
            return;
        // Cleared first, so a slot on closed() sees the link down.
        mUp = false;
        if (mRuxo)
            mRuxo->resetState();
        Q_EMIT closed();
    }
    QString description() const override { return QStringLiteral("Connected (simulated controller)"); }

private:
    QPointer<VirtualRuxo> mRuxo;
    bool mUp = false;
};

#endif // BRINDLOW_TESTS_APP_SIMULATEDLINKFORTEST_H
