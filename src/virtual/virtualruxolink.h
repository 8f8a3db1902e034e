#ifndef BRINDLOW_VIRTUAL_VIRTUALRUXOLINK_H
#define BRINDLOW_VIRTUAL_VIRTUALRUXOLINK_H

#include "links/link.h"

class VirtualRuxo;

// The session's link to the controller simulated inside the application. It
// opens without a target; the simulated controller lives behind it. The
// application registers the kind with the session's link manager.
class VirtualRuxoLink : public Link
{
    Q_OBJECT

public:
    explicit VirtualRuxoLink(QObject *parent = nullptr);

    // A new link, for LinkManager::registerKind().
    static Link *create(QObject *parent) { return new VirtualRuxoLink(parent); }

    VirtualRuxo *controller() const { return mController; }

    void open();

    Kind kind() const override { return KindVirtual; }
    bool isUp() const override { return mUp; }
    void write(const QByteArray &frame) override;
    void close() override;
    QString description() const override;
    bool reopen() override;

private:
    VirtualRuxo *mController;
    bool mUp = false;
};

#endif // BRINDLOW_VIRTUAL_VIRTUALRUXOLINK_H
