#include "qmlui.h"

#include "app/pamimageprovider.h"
#include "app/pamurlinterceptor.h"
#include "app/popupwheel.h"
#include "app/qmlcache.h"
#include "app/utility.h"
#include "config/configparams.h"
#include "hub/relayhub.h"
#include "packages/backup/updatescripts.h"
#include "packages/store/packagepages.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QRect>
#include <QSettings>

namespace {

// The application's session: the first one QML made that still lives. An
// engine made later (a package's compatibility test, say) gets a session of
// its own but never replaces this one, and a session that dies with its
// engine leaves no dangling pointer.
QPointer<RuxoInterface> sSession;

} // namespace

RuxoInterface *QmlUi::session()
{
    return sSession;
}

RelayHub *QmlUi::sHub = nullptr;

QmlUi::QmlUi(QObject *parent)
    : QObject(parent)
{
}

QmlUi::~QmlUi()
{
    // The windows go first, while the "QmlUi" they bind to still exists.
    delete mEngine;
}

QUrl QmlUi::mainQmlUrl(bool simple)
{
    return simple ? QUrl(QStringLiteral("qrc:/mobile/simple/Simple.qml"))
                  : QUrl(QStringLiteral("qrc:/mobile/main.qml"));
}

QObject *QmlUi::ruxoIfProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(engine)
    Q_UNUSED(scriptEngine)
    auto *session = new RuxoInterface;
    if (!sSession)
        sSession = session;
    session->setDarkModeSource([] { return Utility::darkModeChosen(); });
    // A board's reads bring the pages of all its packages.
    PackagePages::installOn(session);
    UpdateScripts::attach(session);
    session->fwConfig()->loadParamsXml(Utility::configPath(QStringLiteral("fw.xml")));
    // The motor, app and info descriptions are read when first used, or
    // once the window has shown its first frame (Startup): reading them
    // here delays that frame.
    session->parameterSets()->configLoadLatestOnFirstUse();
    return session;
}

QObject *QmlUi::utilityProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(engine)
    Q_UNUSED(scriptEngine)
    return new Utility;
}

QObject *QmlUi::hubProvider(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(scriptEngine)
    // The operations work on the one session, made now if QML has not yet.
    const int sessionType = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
    auto *session = engine->singletonInstance<RuxoInterface *>(sessionType);
    sHub = new RelayHub(session);
    return sHub;
}

void QmlUi::registerSingletons(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    qmlRegisterSingletonType<RuxoInterface>("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf", ruxoIfProvider);
    qmlRegisterSingletonType<Utility>("Morvek.ruxo.utility", 1, 0, "Utility", utilityProvider);
    qmlRegisterSingletonType<RelayHub>("Morvek.ruxo.hub", 1, 0, "Hub", hubProvider);
    engine->addImageProvider(QLatin1String(PamImageProvider::providerName), new PamImageProvider);
    // Holds nothing of its own: one serves every engine.
    static PamUrlInterceptor pamUrls;
    engine->addUrlInterceptor(&pamUrls);
}

void QmlUi::prepareEngine()
{
    if (mEngine)
        return;
    QSettings settings;
    QmlCache::dropIfStale(settings, Utility::versionText(), QmlCache::folder());
    mEngine = new QQmlApplicationEngine(this);
    // Before the window, which would otherwise install its own.
    mEngine->setIncubationController(&mIncubator);
    mHeapTrimmer.start();
    registerSingletons(mEngine);
    mEngine->rootContext()->setContextProperty(QStringLiteral("QmlUi"), this);
    connect(mEngine, &QQmlApplicationEngine::objectCreated, this, [](QObject *root) {
        if (auto *window = qobject_cast<QQuickWindow *>(root))
            PopupWheel::install(window);
    });
}

bool QmlUi::simpleUiChosen()
{
    return QSettings().value(QStringLiteral("simpleUi"), false).toBool();
}

void QmlUi::preloadQmlUi()
{
    prepareEngine();
    if (!mPreload)
        mPreload =
            new QQmlComponent(mEngine, mainQmlUrl(simpleUiChosen()), QQmlComponent::Asynchronous, this);
}

bool QmlUi::startQmlUi()
{
    prepareEngine();
    // The load finds what the loader thread has read so far in the
    // engine's type cache and waits for the rest.
    mEngine->load(mainQmlUrl(simpleUiChosen()));
    delete mPreload;
    mPreload = nullptr;
    return !mEngine->rootObjects().isEmpty();
}

void QmlUi::switchUi(bool simple)
{
    // Stored at once, so the next start opens the interface chosen last.
    if (sSession)
        sSession->preferences()->setSimpleUi(simple);
    if (!mEngine)
        return;

    const QList<QObject *> old = mEngine->rootObjects();
    // The new window takes the place and size the user gave the old one.
    QRect placed;
    Qt::WindowStates states;
    for (QObject *obj : old) {
        if (auto *window = qobject_cast<QQuickWindow *>(obj); window && window->isVisible()) {
            placed = window->geometry();
            states = window->windowStates();
        }
    }
    // The engine's incubation controller belongs to no window: the new
    // window's asynchronous pages are built by it as the old one's were.
    mEngine->load(mainQmlUrl(simple));
    const QList<QObject *> now = mEngine->rootObjects();
    if (!now.isEmpty() && placed.isValid()) {
        if (auto *window = qobject_cast<QQuickWindow *>(now.last())) {
            window->setGeometry(placed);
            window->setWindowStates(states);
        }
    }
    for (QObject *obj : old) {
        if (auto *window = qobject_cast<QQuickWindow *>(obj))
            window->hide();
        obj->deleteLater();
    }
}

void QmlUi::clearQmlCache()
{
    if (mEngine)
        mEngine->clearComponentCache();
}

void QmlUi::setVisible(bool visible)
{
    if (!mEngine || mEngine->rootObjects().isEmpty())
        return;
    if (auto *window = qobject_cast<QQuickWindow *>(mEngine->rootObjects().first()))
        window->setVisible(visible);
}
