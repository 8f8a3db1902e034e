// The IMU wizard: finds the IMU type, picks a filter profile, and calibrates
// the gyroscope, the accelerometer and the orientation of the current
// target controller's IMU. It polls the IMU values while it is open; the
// arithmetic is the ImuWizardModel's. Results go into the "imu_conf"
// settings of the working app configuration, applied without storing until
// a step stores them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import Morvek.ruxo.commands 1.0
import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.imuwizard 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0

Item {
    id: wizard

    property Commands mCommands: RuxoIf.commands()
    property ConfigParams mAppConf: RuxoIf.appConfig()
    property var dialogParent: ApplicationWindow.overlay
    property bool isHorizontal: width > height

    // The IMU type as the configurator shows it.
    property int imuType: 0
    property string imuString: "Unknown"
    property int selectedProfile: ImuWizardModel.ProfileDefault
    // The search: the type tried, and what it puts back when it ends.
    property bool searching: false
    property int searchType: 0
    property int appToUseKept: 0
    property int imuTypeKept: 0

    readonly property var pages: ({ menu: 0, gyro: 1, accelerometerX: 2, accelerometerY: 3, accelerometerZ: 4,
                                    orientationRoll: 5, orientationPitch: 6, orientationYaw: 7, configurator: 8 })
    readonly property alias page: stack.currentIndex
    readonly property alias dialog: dialog
    readonly property alias model: imuModel
    readonly property var profileNames: [qsTr("Default"), qsTr("Logs"), qsTr("Balance Unicycle"),
                                         qsTr("Balance Skateboard")]

    // Opens on the menu and starts polling; a target that is not a motor
    // controller has no IMU settings to set.
    function openDialog() {
        if (!Utility.isConnectedToHwRuxo(RuxoIf)) {
            RuxoIf.emitMessageDialog(qsTr("IMU Setup Wizard"),
                                     qsTr("The IMU wizard sets up the IMU of a motor controller. The device "
                                          + "you are connected to is not one."), false, false)
            return
        }
        stack.currentIndex = pages.menu
        dialog.open()
        pollTimer.start()
    }

    function closeDialog() {
        stopSearch()
        pollTimer.stop()
        dialog.close()
    }

    function showPage(p) {
        stack.currentIndex = p
    }

    function intParam(name) {
        return mAppConf.isParamEnum(name) ? mAppConf.getParamEnum(name) : mAppConf.getParamInt(name)
    }

    function setEnum(name, value) {
        mAppConf.updateParamEnum(name, value)
    }

    // What the configurator shows for the configured type; an internal IMU
    // is asked for its chip, so the profiles pick the chip's rate.
    function updateImuType() {
        imuType = mAppConf.getParamEnum("imu_conf.type")
        if (imuType === 0) {
            imuString = "Off"
        } else if (imuType === 1) {
            const internal = imuModel.internalImu(Utility.readInternalImuType(RuxoIf))
            imuString = internal.text
            imuType = internal.type
        } else if (imuType >= 2 && imuType <= 5) {
            imuString = imuModel.imuTypeName(imuType)
        }
    }

    function applyProfile(profile) {
        selectedProfile = profile
        imuModel.applyProfile(profile, imuType)
        profileSummary.refresh()
    }

    // The search: no app holds the IMU's port while each type is tried in
    // turn for two seconds; the first that looks alive ends it.
    function startSearch() {
        searching = true
        appToUseKept = mAppConf.getParamEnum("app_to_use")
        imuTypeKept = mAppConf.getParamEnum("imu_conf.type")
        setEnum("app_to_use", 0)
        trySearchType(1)
    }

    function trySearchType(type) {
        searchType = type
        setEnum("imu_conf.type", type)
        mCommands.setAppConfNoStore()
        updateImuType()
        imuModel.resetLiveness()
        searchTimer.restart()
    }

    function searchStep() {
        if (!searching)
            return
        if (imuModel.workingImu) {
            endSearch()
        } else if (searchType < 5) {
            trySearchType(searchType + 1)
        } else {
            setEnum("imu_conf.type", 0)
            endSearch()
        }
    }

    function endSearch() {
        searching = false
        searchTimer.stop()
        setEnum("app_to_use", appToUseKept)
        mCommands.setAppConfNoStore()
        updateImuType()
        applyProfile(selectedProfile)
    }

    // A search cut short puts back what it changed.
    function stopSearch() {
        if (!searching)
            return
        searching = false
        searchTimer.stop()
        setEnum("app_to_use", appToUseKept)
        setEnum("imu_conf.type", imuTypeKept)
        mCommands.setAppConfNoStore()
    }

    function openConfigurator() {
        imuModel.keepConfigurator()
        applyProfile(ImuWizardModel.ProfileDefault)
        updateImuType()
        showPage(pages.configurator)
    }

    function openOrientation() {
        imuModel.beginOrientation()
        mCommands.setAppConfNoStore()
        showPage(pages.orientationRoll)
    }

    // Applies one angle; the yaw, the last, is stored.
    function orientationStep(axis, save) {
        if (save) {
            var angle = axis === 0 ? -imuModel.roll : axis === 1 ? imuModel.pitch : -imuModel.yawOffset
            imuModel.applyOrientation(axis, angle)
        } else {
            imuModel.skipOrientation(axis)
        }
        if (axis === 2)
            mCommands.setAppConf()
        else
            mCommands.setAppConfNoStore()
        showPage(axis === 2 ? pages.menu : pages.orientationRoll + axis + 1)
    }

    // A calibration page: its SAVE takes what the IMU reads, which is
    // nothing worth keeping while the IMU is not working.
    readonly property bool calibrating: page >= pages.gyro && page <= pages.orientationYaw
    readonly property bool saveRefused: calibrating && !imuModel.workingImu

    function accelAxis() {
        return page - pages.accelerometerX
    }

    function nextAccel() {
        showPage(page === pages.accelerometerZ ? pages.menu : page + 1)
    }

    function save() {
        if (saveRefused)
            return
        if (page === pages.gyro) {
            imuModel.saveGyroOffsets()
            mCommands.setAppConf()
            showPage(pages.menu)
        } else if (page >= pages.accelerometerX && page <= pages.accelerometerZ) {
            imuModel.saveAccelOffset(accelAxis())
            mCommands.setAppConf()
            nextAccel()
        } else if (page >= pages.orientationRoll && page <= pages.orientationYaw) {
            orientationStep(page - pages.orientationRoll, true)
        } else if (page === pages.configurator) {
            stopSearch()
            mCommands.setAppConf()
            showPage(pages.menu)
        }
    }

    function cancel() {
        if (page === pages.menu) {
            closeDialog()
            return
        }
        if (page === pages.configurator) {
            stopSearch()
            imuModel.restoreConfigurator()
            mCommands.setAppConfNoStore()
        } else if (page >= pages.orientationRoll && page <= pages.orientationYaw) {
            imuModel.restoreOrientation()
            mCommands.setAppConfNoStore()
        }
        showPage(pages.menu)
    }

    ImuWizardModel {
        id: imuModel
        commands: wizard.mCommands
        appConfig: wizard.mAppConf
    }

    Timer {
        id: pollTimer
        objectName: "imuPollTimer"
        interval: 20
        repeat: true
        onTriggered: wizard.mCommands.getImuData(0x1FF)
    }

    Timer {
        id: searchTimer
        objectName: "imuSearchTimer"
        interval: 2000
        repeat: false
        onTriggered: wizard.searchStep()
    }

    component Title: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Utility.getAppHexColor("lightText")
        font.bold: true
        font.underline: true
        font.pointSize: 20
    }

    component Instructions: Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: Utility.getAppHexColor("lightText")
        font.family: "DejaVu Sans Mono"
    }

    component LiveText: Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        color: Utility.getAppHexColor("lightText")
        font.family: "DejaVu Sans Mono"
        font.pointSize: 16
    }

    // A page of the wizard: its column scrolls where the dialog is lower than
    // the page (a wide window), instead of running under the footer.
    component WizardPage: ScrollView {
        id: wizardPage
        default property alias content: pageColumn.data
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: pageColumn
            width: wizardPage.availableWidth
        }
    }

    component MenuButton: Button {
        Layout.fillWidth: true
        Layout.preferredHeight: 60
    }

    component AccelPage: WizardPage {
        property string axis: "X"
        property int index: 0
        readonly property double filtered: index === 0 ? imuModel.accX : index === 1 ? imuModel.accY : imuModel.accZ
        readonly property double maximum: index === 0 ? imuModel.maxAccX : index === 1 ? imuModel.maxAccY
                                                                                      : imuModel.maxAccZ

        Title { text: qsTr("Accel %1 calibration").arg(axis) }
        Instructions {
            text: qsTr("To find the accelerometer offsets, the IMU must be rotated to the max value for all 3 "
                       + "axes. Avoid sharp movements & bumping the IMU to keep the reading stable. If you've "
                       + "overshot the reading, hit the 'Clear Max' button to reset the reading. \n\nAfter "
                       + "finding a stable max %1 value, hit 'SAVE' to continue.\n").arg(axis)
        }
        LiveText {
            text: axis + ":\t" + filtered.toFixed(3) + "\nMax " + axis + ":\t" + maximum.toFixed(3)
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: qsTr("Clear Max")
                onClicked: imuModel.clearMax(index)
            }
            Button {
                Layout.fillWidth: true
                text: qsTr("Skip")
                onClicked: wizard.nextAccel()
            }
        }
    }

    component OrientationPage: WizardPage {
        property int axis: 0
        property alias title: titleText.text
        property alias instructions: instructionText.text
        property alias instructionFormat: instructionText.textFormat
        property string label: ""

        Title { id: titleText }
        Instructions { id: instructionText }
        LiveText {
            text: label + imuModel.liveOffsets[axis].toFixed(2)
        }
        Button {
            Layout.fillWidth: true
            text: qsTr("Skip")
            onClicked: wizard.orientationStep(axis, false)
        }
    }

    Dialog {
        id: dialog
        objectName: "imuWizardDialog"
        modal: true
        focus: true
        // An answer is needed: Escape and taps outside do not close it.
        closePolicy: Popup.NoAutoClose
        parent: wizard.dialogParent
        width: parent ? parent.width - 10 : 300
        height: parent ? parent.height - 10 : 300
        x: 5
        y: 5
        padding: 10
        Overlay.modal: Rectangle { color: "#AA000000" }

        StackLayout {
            id: stack
            objectName: "imuWizardPages"
            anchors.fill: parent

            // 0: menu
            WizardPage {
                Title { text: qsTr("IMU Wizard") }
                Instructions {
                    text: qsTr("Welcome to the IMU Wizard. This tool is split into tasks which help simplify IMU "
                               + "config and calibration. They are intended to be ran sequentially, but can be "
                               + "run as one offs and in any order.")
                }
                Text {
                    objectName: "imuNotWorking"
                    Layout.fillWidth: true
                    visible: !imuModel.workingImu
                    wrapMode: Text.WordWrap
                    textFormat: Text.RichText
                    color: Utility.getAppHexColor("lightText")
                    text: qsTr("We have detected that your IMU is ") + "<font color=\"#FF0000\">"
                          + qsTr("not working") + "</font>" + qsTr(". The IMU Configurator can help set it up.")
                }
                MenuButton {
                    objectName: "imuConfiguratorButton"
                    text: qsTr("IMU Configurator")
                    onClicked: wizard.openConfigurator()
                }
                MenuButton {
                    objectName: "imuGyroButton"
                    text: qsTr("Gyroscope Calibration")
                    onClicked: wizard.showPage(wizard.pages.gyro)
                }
                MenuButton {
                    objectName: "imuAccelButton"
                    text: qsTr("Accelerometer Calibration")
                    onClicked: {
                        imuModel.clearMaxima()
                        wizard.showPage(wizard.pages.accelerometerX)
                    }
                }
                MenuButton {
                    objectName: "imuOrientationButton"
                    text: qsTr("Orientation Calibration")
                    onClicked: wizard.openOrientation()
                }
            }

            // 1: gyro
            WizardPage {
                Title { text: qsTr("Gyroscope calibration") }
                Instructions {
                    text: qsTr("To find the gyroscope offsets, the IMU must be left in a stable position without "
                               + "any vibration. However any orientation is acceptable.\n\nWait for the offsets "
                               + "to stabilize then hit 'SAVE'.")
                }
                LiveText {
                    text: "X Offset: " + imuModel.gyroX.toFixed(2) + "\nY Offset: " + imuModel.gyroY.toFixed(2)
                          + "\nZ Offset: " + imuModel.gyroZ.toFixed(2)
                }
            }

            // 2 to 4: accelerometer
            AccelPage { axis: "X"; index: 0 }
            AccelPage { axis: "Y"; index: 1 }
            AccelPage { axis: "Z"; index: 2 }

            // 5 to 7: orientation
            OrientationPage {
                axis: 0
                label: "Roll Offset: "
                title: qsTr("Roll Angle Calibration")
                instructions: qsTr("To calibrate the roll angle, place the IMU on a flat stable surface, with "
                                   + "both the pitch & roll angles leveled out.\n\nWait for the offset to "
                                   + "stabilize then hit 'SAVE'.")
            }
            OrientationPage {
                axis: 1
                label: "Pitch Offset: "
                title: qsTr("Pitch Angle Calibration")
                instructions: qsTr("To calibrate the pitch angle, place the IMU on a flat stable surface, with "
                                   + "both the pitch & roll angles leveled out.\n\nWait for the offset to "
                                   + "stabilize then hit 'SAVE'.")
            }
            OrientationPage {
                axis: 2
                label: "Yaw Offset: "
                title: qsTr("Yaw Angle Calibration")
                instructionFormat: Text.RichText
                instructions: qsTr("To calculate the yaw orientation, place the IMU on a stable surface, with "
                                   + "roll angle leveled out, and the ") + "<b>"
                              + qsTr("pitch angle raised to roughly ") + "<font color=\"#FF0000\">"
                              + qsTr("45 degrees") + "</font></b>.<br><br>"
                              + qsTr("Wait for the offset to stabilize then hit 'SAVE'.")
            }

            // 8: configurator
            WizardPage {
                Title { text: qsTr("IMU Detector") }
                Text {
                    objectName: "imuDetectedText"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.RichText
                    color: Utility.getAppHexColor("lightText")
                    text: qsTr("IMU Detected: ")
                          + (imuModel.workingImu ? "<font color=\"#00FF00\">True</font>"
                                                 : "<font color=\"#FF0000\">False</font>")
                          + "<br>" + qsTr("IMU Type: ") + wizard.imuString.replace(/&/g, "&amp;")
                                                                         .replace(/</g, "&lt;")
                }
                Instructions {
                    text: qsTr("After searching, IMU Type of \"Off\" indicates your IMU is not connected "
                               + "(properly). If IMU Detected is \"true\" but changes to \"false\" after "
                               + "searching, the configured app has a conflicting comm port use.")
                }
                Button {
                    objectName: "imuSearchButton"
                    Layout.fillWidth: true
                    enabled: !wizard.searching
                    text: wizard.searching ? qsTr("Searching....") : qsTr("Search for IMU")
                    onClicked: wizard.startSearch()
                }
                Title { text: qsTr("IMU Profile Selector") }
                Repeater {
                    objectName: "imuProfiles"
                    model: wizard.profileNames

                    RadioButton {
                        required property string modelData
                        required property int index
                        text: modelData
                        checked: wizard.selectedProfile === index
                        onClicked: wizard.applyProfile(index)
                    }
                }
                Instructions {
                    id: profileSummary
                    objectName: "imuProfileSummary"

                    function refresh() {
                        const c = wizard.mAppConf
                        text = "Frequency: " + c.getParamInt("imu_conf.sample_rate_hz")
                               + "\nAHRS: " + imuModel.modeName(c.getParamEnum("imu_conf.mode"))
                               + "\nAcc Decay: " + c.getParamDouble("imu_conf.accel_confidence_decay").toFixed(3)
                               + "\nMahony kp: " + c.getParamDouble("imu_conf.mahony_kp").toFixed(3)
                               + "\nAccel Z Filter: " + c.getParamDouble("imu_conf.accel_lowpass_filter_z").toFixed(1)
                               + "\nGyro Filter: " + c.getParamDouble("imu_conf.gyro_lowpass_filter").toFixed(1)
                    }
                }
            }
        }

        footer: ColumnLayout {
            spacing: 0

            // Why SAVE is off: said where the button is.
            Text {
                objectName: "imuSaveRefused"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 5
                visible: wizard.saveRefused
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: Utility.getAppHexColor("lightText")
                text: qsTr("The IMU is not working, so there is nothing to save. The IMU Configurator on the "
                           + "menu can help set it up.")
            }

            RowLayout {
                Layout.fillWidth: true

                Button {
                    objectName: "imuCancelButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 50
                    Layout.margins: 5
                    flat: true
                    text: wizard.page === wizard.pages.menu ? qsTr("Close") : qsTr("Cancel")
                    onClicked: wizard.cancel()
                }
                Button {
                    objectName: "imuSaveButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 50
                    Layout.margins: 5
                    flat: true
                    visible: wizard.page !== wizard.pages.menu
                    enabled: wizard.saveRefused ? false
                             : wizard.page === wizard.pages.accelerometerX ? imuModel.maxXMeasured
                             : wizard.page === wizard.pages.accelerometerY ? imuModel.maxYMeasured
                             : wizard.page === wizard.pages.accelerometerZ ? imuModel.maxZMeasured
                             : true
                    text: qsTr("Save")
                    onClicked: wizard.save()
                }
            }
        }

        onClosed: {
            wizard.stopSearch()
            pollTimer.stop()
        }
    }
}
