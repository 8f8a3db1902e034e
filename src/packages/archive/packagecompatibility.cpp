#include "packagecompatibility.h"

#include "packages/packageslog.h"

#include <QJSValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Every request of a test's engine fails at once, whatever its address: a
// package's test has no business on the network (or in the user's files
// through it).
class NoNetworkAccess : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &, QIODevice *) override
    {
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl(QStringLiteral("refused:"))),
                                                    nullptr);
    }
};

class NoNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override { return new NoNetworkAccess(parent); }
};

NoNetworkFactory noNetwork;

// Interrupts the engine's JavaScript when the scope has not ended within the
// given time. The engine allows this from another thread.
class Watchdog
{
public:
    Watchdog(QJSEngine *engine, int ms)
        : mThread([this, engine, ms] {
            std::unique_lock lock(mMutex);
            if (!mEnded.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mDone; }))
                engine->setInterrupted(true);
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mMutex);
            mDone = true;
        }
        mEnded.notify_one();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mEnded;
    bool mDone = false;
    std::thread mThread;
};

} // namespace

PackageCompatibility::PackageCompatibility(QObject *engineParent)
    : mEngineParent(engineParent)
{
}

PackageCompatibility::~PackageCompatibility()
{
    if (mOwnsEngine)
        delete mEngine.data();
}

QQmlEngine *PackageCompatibility::engine()
{
    if (!mEngine) {
        mEngine = new QQmlEngine(mEngineParent);
        mOwnsEngine = !mEngineParent;
        mEngine->setNetworkAccessManagerFactory(&noNetwork);
    }
    return mEngine;
}

bool PackageCompatibility::shouldShow(const RuxoPackage &pkg, const FW_RX_PARAMS &rxp, bool *runOk)
{
    if (pkg.pkgDescQml.isEmpty())
        return true;
    QQmlEngine *qml = engine();

    QJSValue answer;
    bool hasFunction = false;
    std::unique_ptr<QObject> item;
    {
        // Compiling runs none of the package's code and may load the Qt Quick
        // modules first: the watchdog watches what runs after.
        QQmlComponent component(qml);
        component.setData(pkg.pkgDescQml.toUtf8(), QUrl());
        const Watchdog watchdog(qml, mWatchdogMs);
        if (component.isReady())
            item.reset(component.create());
        else
            qCDebug(lcPackages).noquote()
                << "package" << pkg.name << "test:" << component.errorString().trimmed();
        if (item && qobject_cast<QQuickItem *>(item.get())) {
            QQmlEngine::setObjectOwnership(item.get(), QQmlEngine::CppOwnership);
            const QJSValue self = qml->newQObject(item.get());
            const QJSValue test = self.property(QStringLiteral("isCompatible"));
            hasFunction = test.isCallable();
            if (hasFunction && !qml->isInterrupted())
                answer = test.callWithInstance(self, {qml->toScriptValue(rxp)});
        }
    }
    // Read once the watchdog is gone: it may have fired after the answer.
    const bool stopped = qml->isInterrupted();
    if (stopped)
        qml->setInterrupted(false);

    if (!item || !qobject_cast<QQuickItem *>(item.get())) {
        qCWarning(lcPackages) << "Failed to run isCompatible because qmlItem could not be created";
        return true;
    }
    const bool answered = hasFunction && !stopped && !answer.isError() && !answer.isUndefined();
    if (runOk)
        *runOk = answered;
    if (!answered) {
        qCWarning(lcPackages).noquote() << "Failed to run isCompatible from package" << pkg.name;
        if (stopped)
            qCWarning(lcPackages).noquote()
                << "isCompatible of" << pkg.name << "was stopped after" << mWatchdogMs << "ms";
        else if (answer.isError())
            qCWarning(lcPackages).noquote() << "isCompatible of" << pkg.name << "threw:" << answer.toString();
        return true;
    }
    return answer.toBool();
}
