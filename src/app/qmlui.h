#ifndef BRINDLOW_APP_QMLUI_H
#define BRINDLOW_APP_QMLUI_H

#include "app/heaptrimmer.h"
#include "app/pageincubator.h"

#include <QObject>
#include <QUrl>

class QJSEngine;
class QQmlComponent;
class QQmlApplicationEngine;
class QQmlEngine;
class RelayHub;
class RuxoInterface;

// Owns the one QML engine: drops a QML disk cache of another build,
// registers the singletons `RuxoIf` and `Utility`, and loads the full or the
// simple interface; later swaps one for the other on the same session.
class QmlUi : public QObject
{
    Q_OBJECT

public:
    explicit QmlUi(QObject *parent = nullptr);
    ~QmlUi() override;

    // Drops a QML disk cache of another build, makes the engine and
    // registers the singletons; startQmlUi does it when not done yet.
    void prepareEngine();
    // Has the engine's loader thread read the chosen interface's QML and
    // the modules it imports while the caller does other work;
    // startQmlUi then builds from what is read, waiting for the rest.
    void preloadQmlUi();
    // True when the engine has a root object after loading.
    bool startQmlUi();
    void setVisible(bool visible);
    QQmlApplicationEngine *engine() const { return mEngine; }
    // The session the `RuxoIf` provider made, or null before QML used it.
    static RuxoInterface *session();
    // The relay-hub operations the `Hub` provider made, or null before QML
    // used them.
    static RelayHub *hub() { return sHub; }

    static QUrl mainQmlUrl(bool simple);
    // The singletons `RuxoIf` and `Utility`, where our Qt 5 compatibility
    // modules lie and the pictures of "image://pam/"; for every engine that
    // loads our QML.
    static void registerSingletons(QQmlEngine *engine);

public Q_SLOTS:
    void switchUi(bool simple);
    void clearQmlCache();

private:
    static QObject *ruxoIfProvider(QQmlEngine *engine, QJSEngine *scriptEngine);
    static QObject *utilityProvider(QQmlEngine *engine, QJSEngine *scriptEngine);
    static QObject *hubProvider(QQmlEngine *engine, QJSEngine *scriptEngine);

    static bool simpleUiChosen();

    QQmlApplicationEngine *mEngine = nullptr;
    // The interface read in the background, until startQmlUi loads it.
    QQmlComponent *mPreload = nullptr;
    // Builds the asynchronous pages of every window this engine loads.
    PageIncubator mIncubator;
    // Hands back what pages leaving the scene freed.
    HeapTrimmer mHeapTrimmer;
    static RelayHub *sHub;
};

#endif // BRINDLOW_APP_QMLUI_H
