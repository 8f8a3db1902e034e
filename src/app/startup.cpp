#include "startup.h"

#include "app/crashreport.h"
#include "app/markdown/imagecache.h"
#include "app/platformpermissions.h"
#include "app/qmlui.h"
#include "app/uploadquestion.h"
#include "app/ztapp.h"
#include "app/ztappstyle.h"
#include "config/configutility.h"
#include "config/migration/configmigration.h"
#include "firmware/appupdates.h"
#include "firmware/firmwareupload.h"
#include "hub/hubidentity.h"
#include "hub/relayhub.h"
#include "hub/tcphub.h"
#include "links/bleuart.h"
#include "links/linkmanager.h"
#include "logs/ridelogger.h"
#include "logs/rtlog.h"
#include "map/mapitem.h"
#include "packages/backup/updatescripts.h"
#include "qtble/qtblebackend.h"
#include "session/parametersetloader.h"
#include "session/ruxointerface.h"
#include "session/sessionsettings.h"
#include "session/speedsources.h"
#include "sound/lanternsounds.h"
#include "vehicle/vehicleprofiles.h"
#include "virtual/virtualruxolink.h"

#include <QApplication>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Has no effect; kept as the one object the start-up makes for the
// platform just before the event loop.
class SetIosParams : public QObject
{
};

} // namespace

void Startup::beforeApplication()
{
    qInstallMessageHandler(myMessageOutput);
    ZtAppStyle::initIdentity();
    SessionSettings::prepareStore(QSettings());

    const bool darkMode = QSettings().value(QStringLiteral("darkMode"), true).toBool();
    ZtAppStyle::initColors(darkMode);

    ZtApp::registerTypes();
    LinkManager::registerKind(Link::KindVirtual, &VirtualRuxoLink::create);
    RelayHub::install();
    TcpHub::installHubDevicePinger();
    SpeedSources::setDefaultPermissionCheck([] {
        return PlatformPermissions::granted() ? SpeedSources::Permission::Granted
                                              : SpeedSources::Permission::Denied;
    });
    RtLog::install();
    AppUpdates::install();
    FirmwareUpload::install();
    // An upload keeps the boards' settings to offer them back after the
    // update, and forgets them when no update took place, once their
    // scripts are kept on disk and the connected board's put back.
    FirmwareUpload::setMigration(
        {[](RuxoInterface *ruxo, bool toAllOnCan, const FirmwareUpload::Migration::Step &step) {
             return ruxo->migration()->snapshot(toAllOnCan, step);
         },
         [](RuxoInterface *ruxo, const QStringList &keys) {
             UpdateScripts::failedUpload(ruxo, keys);
             for (const QString &key : keys)
                 ruxo->configMigration()->clear(key);
         },
         [](const QString &title, const QString &text) {
             return UploadQuestion::instance()->ask(title, text);
         }});
    RideLogger::install();
    // Bluetooth LE through Qt Bluetooth, asked through our permission layer.
    QtBleBackend::install();
    BleUart::setPermissionCheck([] { return PlatformPermissions::granted(); });
}

int Startup::removeUnfinishedWrites()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    int removed = 0;
    for (const QString &folder :
         {QFileInfo(MapItem::tileCacheDir()).path(), markdown::ImageCache::folder(),
          data + QStringLiteral("/hw_cache"), data + QStringLiteral("/conf_cache"),
          data + QStringLiteral("/update-backups"), data + QStringLiteral("/virtual_ruxo"),
          VehicleProfiles::userProfileDir(), CrashReport::defaultFolder(), HubIdentity::directory()}) {
        removed += ConfigUtility::removeUnfinishedWrites(folder);
    }
    // The clips share the cache folder with Qt's own files.
    removed +=
        ConfigUtility::removeUnfinishedWrites(LanternSounds::stagingFolder(), QStringLiteral(".brdaudio"));
    return removed;
}

QmlUi *Startup::afterApplication(QApplication &app)
{
    removeUnfinishedWrites();
    auto *qmlUi = new QmlUi;
    // The engine's loader thread (Qt's own) reads the window's QML and
    // loads the modules it imports while this thread registers the fonts
    // the first frame draws with: the two were half the way to it, one
    // after the other. The thread runs only Qt's code, after the last
    // change to the environment (beforeApplication); the font database it
    // asks for the style's fonts is guarded by Qt's own lock. Which asks
    // first decides only the family the style's theme names where the
    // system lacks Roboto, and both windows name their family themselves.
    qmlUi->preloadQmlUi();
    // Every font is registered before the window exists, never later: a
    // font added to a database in use clears this thread's font cache,
    // and the render thread may then drop the last reference to a font
    // engine made here. Qt 6.4 then frees the engine's FreeType face but
    // removes it only from the render thread's table of faces, so the next
    // lookup of that font here uses the freed face and the program crashes
    // (on a real display, in the first polish of the simple interface).
    // The loader thread hands each module's start (its plugin's set-up of
    // the engine) to this thread and waits until it has run: between two
    // fonts this thread runs such a call, posted to it as a user event, so
    // the loader goes on with the next module instead of waiting for all
    // the fonts (the first module with a plugin comes a few milliseconds
    // after the start of the loading, the fonts take some ten).
    ZtAppStyle::registerFonts([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::User); });
    ZtAppStyle::prepareAppFontLayout();
    qmlUi->startQmlUi();
    // What the first frame does not need, once it is shown and before the
    // pages that need it are built.
    const QList<QObject *> roots = qmlUi->engine()->rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, qmlUi, &Startup::afterFirstFrame,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    } else {
        afterFirstFrame();
    }
    QObject::connect(
        &app, &QGuiApplication::applicationStateChanged, qmlUi,
        [qmlUi](Qt::ApplicationState state) { qmlUi->setVisible(state != Qt::ApplicationHidden); });
    return qmlUi;
}

void Startup::afterFirstFrame()
{
    // The parameter sets, unless something has used them already.
    if (RuxoInterface *session = QmlUi::session())
        session->parameterSets()->loadPending();
}

int Startup::run(int argc, char **argv)
{
    beforeApplication();
    auto *app = new QApplication(argc, argv);
    QmlUi *qmlUi = afterApplication(*app);
    delete new SetIosParams;

    const int code = app->exec();
    delete qmlUi;
    delete app;
    return code;
}
