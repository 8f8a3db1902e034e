// A page that edits one configuration of the controller: a selector of the
// page group, a selector of its tab, the editors of that tab, and the buttons
// that write the configuration, read it back, read its defaults and save or
// load it as a value file. The motor and app pages fill in the set, the
// requests, the texts and their own tools.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

import Morvek.ruxo.configparams 1.0
import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.utility 1.0
import Morvek.ruxo.valuefilepath 1.0

Item {
    id: page

    property ConfigParams params: null
    property bool isHorizontal: width > height
    property Item dialogParent: null

    // Root element and proposed name of the value files.
    property string valueRoot: ""
    property string defaultFileName: ""
    // Status texts of saving and loading.
    property string savedText: ""
    property string saveFailedText: ""
    property string loadedText: ""
    property string loadFailedText: ""

    // The page's own tools, shown in the menu between "Read Default
    // Settings" and "Save XML".
    property list<Action> toolActions
    // The custom page shows one group and no group selector: "General", or
    // the set's first group when it has none of that name.
    property bool groupSelectable: true
    // A note shown above the editors of a tab that holds this parameter.
    property string noteParam: ""
    property string noteText: ""

    // "motor" or "app": the session's set the page edits, read through
    // RuxoIf.configReads, whose note says while the values shown are not
    // the controller's. Empty (the custom page): reads go to readRequested().
    property string readSet: ""
    readonly property string readNote: readSet === "motor" ? RuxoIf.configReads.motorNote
                                       : readSet === "app" ? RuxoIf.configReads.appNote : ""
    // How far the page's controls and the editors' frames keep from the
    // window's edges.
    readonly property int edge: 8

    // The groups, the tabs of the group shown, and what is shown.
    property var groups: []
    property var tabs: []
    property string groupName: ""
    property string tabName: ""
    property bool reloading: false

    property alias editorList: paramScroll.list
    readonly property Item popupParent: dialogParent !== null ? dialogParent : page

    signal writeRequested()
    signal readRequested()
    signal readDefaultRequested()

    function reloadGroups() {
        reloading = true
        groups = params ? params.getParamGroups() : []
        groupBox.model = groups
        const general = groupSelectable ? -1 : groups.indexOf("General")
        groupBox.currentIndex = general >= 0 ? general : groups.length > 0 ? 0 : -1
        reloading = false
        reloadTabs()
    }

    // Always rebuilds: two groups whose first tabs share a name still show
    // their own editors.
    function reloadTabs() {
        reloading = true
        groupName = groupBox.currentIndex >= 0 ? groups[groupBox.currentIndex] : ""
        tabs = groupName !== "" ? params.getParamSubgroups(groupName) : []
        tabBox.model = tabs
        tabBox.currentIndex = tabs.length > 0 ? 0 : -1
        reloading = false
        rebuild()
    }

    function rebuild() {
        const list = paramScroll.list
        list.clear()
        tabName = tabBox.currentIndex >= 0 ? tabs[tabBox.currentIndex] : ""
        if (groupName === "" || tabName === "" || !params)
            return
        const entries = params.getParamsFromSubgroup(groupName, tabName)
        if (noteParam !== "" && entries.indexOf(noteParam) >= 0)
            list.addNote(noteText)
        for (let i = 0; i < entries.length; i++) {
            if (entries[i].startsWith("::sep::"))
                list.addSeparator(entries[i].substring(7))
            else
                list.addEditor(entries[i], params)
        }
    }

    // A full read replaces every value, so no single-parameter read may
    // still be waiting for its reply.
    function readConfig() {
        params.setUpdateOnly("")
        if (readSet !== "")
            RuxoIf.configReads.read(readSet === "motor", false)
        else
            readRequested()
    }

    function readDefaultConfig() {
        params.setUpdateOnly("")
        if (readSet !== "")
            RuxoIf.configReads.read(readSet === "motor", true)
        else
            readDefaultRequested()
    }

    // What the save dialog's accept calls with the chosen URL or path.
    function saveXmlFile(chosen) {
        const path = ValueFilePath.savePath(chosen)
        const ok = path !== "" && params !== null && params.saveXml(path, valueRoot)
        RuxoIf.emitStatusMessage(ok ? savedText : saveFailedText, ok)
        return ok
    }

    // What the open dialog's accept calls. A loaded file changes the values
    // only; nothing is written until "Write".
    function loadXmlFile(chosen) {
        const path = ValueFilePath.loadPath(chosen)
        const ok = path !== "" && params !== null && params.loadXml(path, valueRoot)
        RuxoIf.emitStatusMessage(ok ? loadedText : loadFailedText, ok)
        return ok
    }

    Component.onCompleted: {
        for (let i = 0; i < toolActions.length; i++)
            pageMenu.insertAction(1 + i, toolActions[i])
        reloadGroups()
    }

    onIsHorizontalChanged: rebuild()

    Connections {
        target: RuxoIf
        function onConfigurationChanged() {
            if (page.groupSelectable)
                page.reloadGroups()
        }
    }

    // A read that got no answer, or one that could not be read, is said on
    // the status line too; the note above the editors stays.
    Connections {
        target: RuxoIf.configReads
        enabled: page.readSet !== ""
        function onReadFinished(motor, ok, why) {
            if (!ok && motor === (page.readSet === "motor"))
                RuxoIf.emitStatusMessage(why, false)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Said until the controller's values are in the set: the values
        // shown are then the parameter files' defaults, or another
        // controller's.
        Rectangle {
            objectName: "readNote"
            Layout.fillWidth: true
            Layout.leftMargin: page.edge
            Layout.rightMargin: page.edge
            Layout.topMargin: page.edge
            implicitHeight: readNoteText.implicitHeight
            visible: page.readNote !== ""
            radius: 4
            color: Utility.getAppHexColor("normalBackground")
            border.width: 1
            border.color: Utility.getAppHexColor("orange")

            Text {
                id: readNoteText
                objectName: "readNoteText"
                width: parent.width
                padding: 8
                text: page.readNote
                // It names the controller by what the controller says it is.
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Utility.getAppHexColor("lightText")
            }
        }

        ComboBox {
            id: groupBox
            objectName: "groupBox"
            Layout.fillWidth: true
            Layout.leftMargin: page.edge
            Layout.rightMargin: page.edge
            visible: page.groupSelectable
            onCurrentIndexChanged: {
                if (!page.reloading)
                    page.reloadTabs()
            }

            TapToEdit {
                field: groupBox
            }
        }

        ComboBox {
            id: tabBox
            objectName: "tabBox"
            Layout.fillWidth: true
            Layout.leftMargin: page.edge
            Layout.rightMargin: page.edge
            visible: count > 1
            onCurrentIndexChanged: {
                if (!page.reloading)
                    page.rebuild()
            }

            TapToEdit {
                field: tabBox
            }
        }

        ParamListScroll {
            id: paramScroll
            objectName: "paramScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The editors' frames keep 3 pixels of their own.
            Layout.leftMargin: page.edge - 3
            Layout.rightMargin: page.edge - 3
            columns: page.isHorizontal ? 2 : 1
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: page.edge
            Layout.rightMargin: page.edge
            spacing: 5

            Button {
                objectName: "writeButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 100
                text: qsTr("Write")
                onClicked: page.writeRequested()
            }

            Button {
                objectName: "readButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 100
                text: qsTr("Read")
                onClicked: page.readConfig()
            }

            Button {
                id: menuButton
                objectName: "menuButton"
                Layout.preferredWidth: 50
                text: "..."
                onClicked: pageMenu.open()

                FitMenu {
                    id: pageMenu
                    objectName: "pageMenu"
                    y: -height

                    MenuItem {
                        text: qsTr("Read Default Settings")
                        onTriggered: page.readDefaultConfig()
                    }

                    MenuItem {
                        text: qsTr("Save XML")
                        onTriggered: {
                            saveDialog.currentFolder = ValueFilePath.startFolder()
                            saveDialog.selectedFile = saveDialog.currentFolder + "/" + page.defaultFileName
                            saveDialog.open()
                        }
                    }

                    MenuItem {
                        text: qsTr("Load XML")
                        onTriggered: {
                            loadDialog.currentFolder = ValueFilePath.startFolder()
                            loadDialog.open()
                        }
                    }
                }
            }
        }
    }

    // Both start in the folder ValueFilePath.startFolder() gives when opened.
    FileDialog {
        id: saveDialog
        objectName: "saveXmlDialog"
        title: qsTr("Save XML")
        fileMode: FileDialog.SaveFile
        // Qt's own dialog names its button "Open" in every mode.
        acceptLabel: qsTr("Save")
        onAccepted: page.saveXmlFile(selectedFile.toString())
    }

    FileDialog {
        id: loadDialog
        objectName: "loadXmlDialog"
        title: qsTr("Load XML")
        fileMode: FileDialog.OpenFile
        onAccepted: page.loadXmlFile(selectedFile.toString())
    }
}
