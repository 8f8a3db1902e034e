#ifndef BRINDLOW_APP_PAGEINCUBATOR_H
#define BRINDLOW_APP_PAGEINCUBATOR_H

#include <QObject>
#include <QQmlIncubationController>

// Builds the pages and dialogs QML loads in the background: in slices of
// sliceMs, one after the other on turns of the event loop, so input and
// frames still come between them. The window's own controller builds a
// third of each frame at most, which stretches a page that needs 60 ms of
// work over a third of a second and more.
class PageIncubator : public QObject, public QQmlIncubationController
{
    Q_OBJECT

public:
    static constexpr int sliceMs = 10;

    explicit PageIncubator(QObject *parent = nullptr);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void schedule();
    void incubateSlice();

    bool mScheduled = false;
};

#endif // BRINDLOW_APP_PAGEINCUBATOR_H
