#ifndef BRINDLOW_VIRTUAL_VIRTUALRUXOLINK_H
#define BRINDLOW_VIRTUAL_VIRTUALRUXOLINK_H

#include "session/link.h"

class VirtualRuxo;

// The session's link to the controller simulated inside the application.
class VirtualRuxoLink : public SimulatedLink
{
    Q_OBJECT

public:
    explicit VirtualRuxoLink(QObject *parent = nullptr);

    // Makes RuxoInterface::connectVirtual() use this link.
    static void install();

    VirtualRuxo *controller() const { return mController; }

    void open() override;
    bool isUp() const override { return mUp; }
    void write(const QByteArray &frame) override;
    void close() override;
    QString description() const override;

private:
    VirtualRuxo *mController;
    bool mUp = false;
};

#endif // BRINDLOW_VIRTUAL_VIRTUALRUXOLINK_H
