#ifndef BRINDLOW_PACKAGES_INSTALLPROGRESS_H
#define BRINDLOW_PACKAGES_INSTALLPROGRESS_H

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <utility>

// One progress figure over a whole installation made of stages (a QML
// upload, a code upload, store slots): each stage's (bytes, stageTotal) is
// placed after `base`, capped at the total, and never goes backwards.
class InstallProgress
{
public:
    using Emit = std::function<void(qint64 bytes, qint64 total)>;

    InstallProgress(qint64 total, Emit send)
        : mTotal(total)
        , mEmit(std::move(send))
    {
    }
    ~InstallProgress() { QObject::disconnect(mConnection); }

    // Follows `signal` of `sender` with this base until the next stage.
    template<typename Sender, typename Signal> void follow(Sender *sender, Signal signal, qint64 base)
    {
        QObject::disconnect(mConnection);
        mBase = base;
        mConnection = QObject::connect(sender, signal, [this](qint64 bytes, qint64) { stage(bytes); });
    }
    void stop() { QObject::disconnect(mConnection); }

    void stage(qint64 bytes)
    {
        const qint64 figure = qMax(qMin(mBase + bytes, mTotal), mLast);
        mLast = figure;
        mEmit(figure, mTotal);
    }

private:
    qint64 mTotal;
    Emit mEmit;
    qint64 mBase = 0;
    qint64 mLast = 0;
    QMetaObject::Connection mConnection;
};

#endif // BRINDLOW_PACKAGES_INSTALLPROGRESS_H
