#include "ztapp.h"

#include "app/decimaltextvalidator.h"
#include "app/gaugescales.h"
#include "app/inputmapping.h"
#include "app/logreader.h"
#include "app/logwriter.h"
#include "app/uploadquestion.h"
#include "app/utility.h"
#include "commands/commands.h"
#include "config/configparam.h"
#include "config/configparams.h"
#include "config/parameditorbits.h"
#include "config/parameditornumbers.h"
#include "config/valuefilepath.h"
#include "dashboard/camera/camerafeed.h"
#include "dashboard/camera/camerahublink.h"
#include "dashboard/camera/cameraview.h"
#include "dashboard/dashglide.h"
#include "dashboard/dashinstruments.h"
#include "dashboard/dashlabel.h"
#include "dashboard/dashride.h"
#include "dashboard/gaugecells.h"
#include "dashboard/hudbackdrop.h"
#include "dashboard/samplehistory.h"
#include "dashboard/sparkline.h"
#include "dashboard/speedooverlay.h"
#include "firmware/firmwareupload.h"
#include "firmware/fwhelper.h"
#include "hub/tcphub.h"
#include "links/bleuart.h"
#include "links/tcpserversimple.h"
#include "links/udpserversimple.h"
#include "logs/loganalysismodel.h"
#include "logs/logchart.h"
#include "logs/ridefigures.h"
#include "logs/ridefiles.h"
#include "logs/ridelogger.h"
#include "logs/rtlog.h"
#include "map/mapitem.h"
#include "packages/archive/packagecatalogue.h"
#include "packages/formats/ruxopackage.h"
#include "packages/transfer/codeloader.h"
#include "packages/transfer/lisprepl.h"
#include "protocol/datatypes.h"
#include "realtime/gaugeparts.h"
#include "realtime/rttexts.h"
#include "realtime/ruxo3ditem.h"
#include "realtime/speeddash.h"
#include "session/ruxointerface.h"
#include "setup/confirmedconfigwrite.h"
#include "setup/hwinputs.h"
#include "setup/imuwizardmodel.h"
#include "setup/motordata.h"
#include "setup/motordetect.h"
#include "setup/throttlecheck.h"
#include "sound/audioplayer.h"
#include "sound/lanternsounds.h"
#include "sound/qminimp3/qminimp3.h"
#include "sound/toneplayer.h"
#include "vehicle/batteryjudge.h"
#include "vehicle/controllerhealth.h"
#include "vehicle/healthcheck.h"
#include "vehicle/healthverdict.h"
#include "vehicle/healthwords.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicleprofiles.h"
#include "vehicle/vehiclespeedcheck.h"

#include <QtQml>

void ZtApp::registerTypes()
{
    // Old QML written for the Qt 5 dialogs imports this version; our shim
    // module in the resources provides its FileDialog.
    qmlRegisterModule("QtQuick.Dialogs", 1, 3);

    qmlRegisterType<Commands>("Morvek.ruxo.commands", 1, 0, "Commands");
    qmlRegisterType<ConfigParams>("Morvek.ruxo.configparams", 1, 0, "ConfigParams");
    // What the parameter editors show and store, and the value-file paths of
    // the configuration pages.
    qmlRegisterType<ParamEditorNumbers>("Morvek.ruxo.parameditornumbers", 1, 0, "ParamEditorNumbers");
    qmlRegisterType<ParamEditorBits>("Morvek.ruxo.parameditorbits", 1, 0, "ParamEditorBits");
    qmlRegisterSingletonType<ValueFilePath>(
        "Morvek.ruxo.valuefilepath", 1, 0, "ValueFilePath",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new ValueFilePath; });
    qmlRegisterType<TcpHub>("Morvek.ruxo.tcphub", 1, 0, "TcpHub");
    // The bridge servers; the connect screen hears announcements with its own
    // UDP server.
    qmlRegisterType<TcpServerSimple>("Morvek.ruxo.tcpserversimple", 1, 0, "TcpServerSimple");
    qmlRegisterType<UdpServerSimple>("Morvek.ruxo.udpserversimple", 1, 0, "UdpServerSimple");
    qmlRegisterType<BleUart>("Morvek.ruxo.bleuart", 1, 0, "BleUart");
    // The realtime motor page's gauge scales.
    qmlRegisterType<GaugeScales>("Morvek.ruxo.gaugescales", 1, 0, "GaugeScales");
    // The throttle ranges the PPM and ADC mapping tools learn.
    qmlRegisterType<PpmMapping>("Morvek.ruxo.inputmapping", 1, 0, "PpmMapping");
    qmlRegisterType<AdcMapping>("Morvek.ruxo.inputmapping", 1, 0, "AdcMapping");
    // Text files for QML code.
    qmlRegisterType<LogReader>("Morvek.ruxo.logreader", 1, 0, "LogReader");
    qmlRegisterType<LogWriter>("Morvek.ruxo.logwriter", 1, 0, "LogWriter");
    // The firmware page's lists and file uploads.
    qmlRegisterType<FwHelper>("Morvek.ruxo.fwhelper", 1, 0, "FwHelper");
    // The engine's session's firmware upload: its progress, status and cancel.
    qmlRegisterSingletonType<FirmwareUpload>(
        "Morvek.ruxo.fwupload", 1, 0, "FwUpload", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            FirmwareUpload *upload = FirmwareUpload::of(engine->singletonInstance<RuxoInterface *>(session));
            // The session owns it.
            if (upload)
                QJSEngine::setObjectOwnership(upload, QJSEngine::CppOwnership);
            return upload;
        });
    qmlRegisterType<Esp32Flash>("Morvek.ruxo.esp32flash", 1, 0, "Esp32Flash");
    // The 3D orientation view, on the palette's background.
    Ruxo3dItem::setBackgroundSource([] { return Utility::getAppQColor(QStringLiteral("normalBackground")); });
    qmlRegisterType<Ruxo3dItem>("Morvek.ruxo.ruxo3ditem", 1, 0, "Ruxo3dItem");
    // The painted parts of the lit dial: a changing value repaints only them.
    qmlRegisterType<GaugeBezel>("Morvek.ruxo.gaugeparts", 1, 0, "GaugeBezel");
    qmlRegisterType<GaugeDial>("Morvek.ruxo.gaugeparts", 1, 0, "GaugeDial");
    qmlRegisterType<GaugeTrace>("Morvek.ruxo.gaugeparts", 1, 0, "GaugeTrace");
    qmlRegisterType<GaugeNib>("Morvek.ruxo.gaugeparts", 1, 0, "GaugeNib");
    // The speed dashboard's figures and the statistics and battery texts.
    qmlRegisterType<SpeedDash>("Morvek.ruxo.speeddash", 1, 0, "SpeedDash");
    qmlRegisterSingletonType<RtTexts>("Morvek.ruxo.rttexts", 1, 0, "RtTexts",
                                      [](QQmlEngine *, QJSEngine *) -> QObject * { return new RtTexts; });
    // The throttle sweep and the inputs page model.
    qmlRegisterType<ThrottleCheck>("Morvek.ruxo.throttlecheck", 1, 0, "ThrottleCheck");
    qmlRegisterType<HwInputs>("Morvek.ruxo.hwinputs", 1, 0, "HwInputs");
    // The IMU wizard's arithmetic, and the app configuration writes the
    // set-up wizards wait for.
    qmlRegisterType<ImuWizardModel>("Morvek.ruxo.imuwizard", 1, 0, "ImuWizardModel");
    qmlRegisterSingletonInstance("Morvek.ruxo.uploadquestion", 1, 0, "UploadQuestion",
                                 UploadQuestion::instance());
    qmlRegisterType<ConfirmedConfigWrite>("Morvek.ruxo.confirmedwrite", 1, 0, "ConfirmedConfigWrite");
    // The simple interface: the speedometer model, and its theme and trip,
    // one of each for the whole run.
    qmlRegisterType<SpeedoOverlay>("Morvek.ruxo.speedooverlay", 1, 0, "SpeedoOverlay");
    // The rear camera of the riding dashboard; hub feeds get their links
    // through the relay client.
    qmlRegisterType<CameraFeed>("Morvek.ruxo.camerafeed", 1, 0, "CameraFeed");
    qmlRegisterType<CameraView>("Morvek.ruxo.camerafeed", 1, 0, "CameraView");
    CameraFeed::setHubLinkFactory(CameraHubLink::make);
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/mobile/simple/SimpleTheme.qml")),
                             "Morvek.ruxo.simpletheme", 1, 0, "SimpleTheme");
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/mobile/simple/SimpleTrip.qml")),
                             "Morvek.ruxo.simpletrip", 1, 0, "SimpleTrip");

    qRegisterMetaType<VSerialInfo_t>();
    qRegisterMetaType<MCCONF_TEMP>();
    qRegisterMetaType<MC_VALUES>();
    qRegisterMetaType<BMS_VALUES>();
    qRegisterMetaType<FW_RX_PARAMS>();
    qRegisterMetaType<PSW_STATUS>();
    qRegisterMetaType<IO_BOARD_VALUES>();
    qRegisterMetaType<ENCODER_DETECT_RES>();
    qRegisterMetaType<FILE_LIST_ENTRY>();
    qRegisterMetaType<TCP_HUB_DEVICE>();
    qRegisterMetaType<ConfigParam>();
    qRegisterMetaType<GNSS_DATA>();

    // The map's tile requests name this build in their User-Agent.
    QCoreApplication::setApplicationVersion(Utility::versionText());
    MapItem::registerQmlType();
    // The model the Logs page and the rides page read a log through.
    LogAnalysisModel::registerQmlType();
    LogChart::registerQmlType();

    // Motor detection and the operating-point records load models receive.
    qmlRegisterType<MotorDetect>("Morvek.ruxo.motordetect", 1, 0, "MotorDetect");
    qRegisterMetaType<MotorData>();

    // Scripts moved to and from the controller, and the package record; the
    // package icons follow the palette.
    qmlRegisterType<CodeLoader>("Morvek.ruxo.codeloader", 1, 0, "CodeLoader");
    qmlRegisterType<LispRepl>("Morvek.ruxo.codeloader", 1, 0, "LispRepl");
    qRegisterMetaType<RuxoPackage>();
    // The archive's packages a page offers for the connected board.
    qmlRegisterType<PackageCatalogue>("Morvek.ruxo.packagecatalogue", 1, 0, "PackageCatalogue");
    RuxoPackage::setDarkModeSource([] { return Utility::isDarkMode(); });
    // The vehicle-wide settings, on the engine's session.
    qmlRegisterSingletonType<Vehicle>(
        "Morvek.ruxo.vehicle", 1, 0, "Vehicle", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            return new Vehicle(engine->singletonInstance<RuxoInterface *>(session));
        });
    // Vehicle profiles and the check of pole pairs and wheel against GPS,
    // sharing the vehicle's one-at-a-time flag.
    qmlRegisterSingletonType<VehicleProfiles>(
        "Morvek.ruxo.vehicleprofiles", 1, 0, "VehicleProfiles",
        [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            const int vehicle = qmlTypeId("Morvek.ruxo.vehicle", 1, 0, "Vehicle");
            return new VehicleProfiles(engine->singletonInstance<RuxoInterface *>(session),
                                       engine->singletonInstance<Vehicle *>(vehicle));
        });
    qmlRegisterSingletonType<VehicleSpeedCheck>(
        "Morvek.ruxo.vehiclespeedcheck", 1, 0, "VehicleSpeedCheck",
        [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            const int vehicle = qmlTypeId("Morvek.ruxo.vehicle", 1, 0, "Vehicle");
            return new VehicleSpeedCheck(engine->singletonInstance<RuxoInterface *>(session),
                                         engine->singletonInstance<Vehicle *>(vehicle));
        });
    // Each controller's recorded faults and throttle guard, and the judge of
    // what protects the battery.
    qmlRegisterSingletonType<ControllerHealth>(
        "Morvek.ruxo.controllerhealth", 1, 0, "ControllerHealth",
        [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            return new ControllerHealth(engine->singletonInstance<RuxoInterface *>(session));
        });
    // The health page's round of every controller, on the two above.
    qmlRegisterSingletonType<HealthCheck>(
        "Morvek.ruxo.healthcheck", 1, 0, "HealthCheck", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            const int vehicle = qmlTypeId("Morvek.ruxo.vehicle", 1, 0, "Vehicle");
            const int health = qmlTypeId("Morvek.ruxo.controllerhealth", 1, 0, "ControllerHealth");
            return new HealthCheck(engine->singletonInstance<RuxoInterface *>(session),
                                   engine->singletonInstance<Vehicle *>(vehicle),
                                   engine->singletonInstance<ControllerHealth *>(health));
        });
    // What Home's Health tile says, from the values and the last round.
    qmlRegisterSingletonType<HealthVerdict>(
        "Morvek.ruxo.healthverdict", 1, 0, "HealthVerdict", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            const int check = qmlTypeId("Morvek.ruxo.healthcheck", 1, 0, "HealthCheck");
            return new HealthVerdict(engine->singletonInstance<RuxoInterface *>(session),
                                     engine->singletonInstance<HealthCheck *>(check));
        });
    qmlRegisterSingletonType<BatteryJudge>(
        "Morvek.ruxo.batteryjudge", 1, 0, "BatteryJudge",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new BatteryJudge; });
    // The rides page's logs and their summary; the health page's words.
    // The engine's session's realtime-data log and ride logger; the session
    // owns both.
    qmlRegisterSingletonType<RtLog>(
        "Morvek.ruxo.logs", 1, 0, "RealtimeLog", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            RtLog *log = RtLog::of(engine->singletonInstance<RuxoInterface *>(session));
            if (log)
                QJSEngine::setObjectOwnership(log, QJSEngine::CppOwnership);
            return log;
        });
    qmlRegisterSingletonType<RideLogger>(
        "Morvek.ruxo.logs", 1, 0, "RideLog", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            RideLogger *log = RideLogger::of(engine->singletonInstance<RuxoInterface *>(session));
            if (log)
                QJSEngine::setObjectOwnership(log, QJSEngine::CppOwnership);
            return log;
        });
    qmlRegisterSingletonType<RideFiles>(
        "Morvek.ruxo.ridefiles", 1, 0, "RideFiles", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            return new RideFiles(engine->singletonInstance<RuxoInterface *>(session));
        });
    qmlRegisterSingletonType<RideFigures>(
        "Morvek.ruxo.ridefigures", 1, 0, "RideFigures",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new RideFigures; });
    qmlRegisterSingletonType<HealthWords>(
        "Morvek.ruxo.healthwords", 1, 0, "HealthWords",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new HealthWords; });
    // The riding dashboard's and the dyno page's arithmetic, on the engine's session.
    qmlRegisterSingletonType<DashInstruments>(
        "Morvek.ruxo.dashinstruments", 1, 0, "DashInstruments",
        [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            const int session = qmlTypeId("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf");
            return new DashInstruments(engine->singletonInstance<RuxoInterface *>(session));
        });
    // The riding dashboard's live state, one per page.
    qmlRegisterType<DashRide>("Morvek.ruxo.dashride", 1, 0, "DashRide");
    qmlRegisterType<SparkLine>("Morvek.ruxo.sparkline", 1, 0, "SparkLine");
    qmlRegisterType<SampleHistory>("Morvek.ruxo.sparkline", 1, 0, "SampleHistory");
    qmlRegisterType<GaugeCells>("Morvek.ruxo.gaugecells", 1, 0, "GaugeCells");
    qmlRegisterType<HudBackdrop>("Morvek.ruxo.hudbackdrop", 1, 0, "HudBackdrop");
    qmlRegisterType<DashLabel>("Morvek.ruxo.dashlabel", 1, 0, "DashLabel");
    qmlRegisterType<DashGlide>("Morvek.ruxo.dashglide", 1, 0, "DashGlide");
    // Tunes played through the motor.
    qmlRegisterType<TonePlayer>("Morvek.ruxo.toneplayer", 1, 0, "TonePlayer");
    // Sound clips played through the motor, and the MP3 reader.
    qmlRegisterType<AudioPlayer>("Morvek.ruxo.audioplayer", 1, 0, "AudioPlayer");
    qmlRegisterType<QMiniMp3>("Morvek.ruxo.qminimp3", 1, 0, "QMiniMp3");
    qRegisterMetaType<MiniMp3Dec>();
    // Tunes and clips on the bridge board's card.
    qmlRegisterType<LanternSounds>("Morvek.ruxo.lanternsounds", 1, 0, "LanternSounds");

    qmlRegisterType<RuxoInterface>("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf2");
    qmlRegisterType<Utility>("Morvek.ruxo.utility", 1, 0, "Utility2");
    // The spin boxes' number text, checked without a regular expression.
    qmlRegisterType<DecimalTextValidator>("Morvek.ruxo.utility", 1, 0, "DecimalTextValidator");
}
