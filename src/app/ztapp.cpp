#include "ztapp.h"

#include "app/broadcastlistener.h"
#include "app/gaugescales.h"
#include "app/utility.h"
#include "config/configparam.h"
#include "config/configparams.h"
#include "config/parameditorbits.h"
#include "config/parameditornumbers.h"
#include "config/valuefilepath.h"
#include "hub/tcphub.h"
#include "map/mapitem.h"
#include "protocol/datatypes.h"
#include "session/commands.h"
#include "session/ruxointerface.h"
#include "setup/motordata.h"
#include "setup/motordetect.h"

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
    // Receives the bridges' announcements for the connect screen.
    qmlRegisterType<BroadcastListener>("Morvek.ruxo.broadcastlistener", 1, 0, "BroadcastListener");
    // The realtime motor page's gauge scales.
    qmlRegisterType<GaugeScales>("Morvek.ruxo.gaugescales", 1, 0, "GaugeScales");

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

    // Motor detection and the operating-point records load models receive.
    qmlRegisterType<MotorDetect>("Morvek.ruxo.motordetect", 1, 0, "MotorDetect");
    qRegisterMetaType<MotorData>();

    qmlRegisterType<RuxoInterface>("Morvek.ruxo.ruxointerface", 1, 0, "RuxoIf2");
    qmlRegisterType<Utility>("Morvek.ruxo.utility", 1, 0, "Utility2");
}
