// The sounds page: plays a ringtone (RTTTL or PTTTL), the chosen parts of a
// MIDI file or a sound file through the motor, and keeps tunes and sound
// files on the bridge board's card, which plays them without the phone. The
// root is a column layout, so a hosting dialog can take its height from the
// page's implicit height.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.platform as Platform

import Morvek.ruxo.ruxointerface 1.0
import Morvek.ruxo.toneplayer 1.0
import Morvek.ruxo.audioplayer 1.0
import Morvek.ruxo.lanternsounds 1.0
import Morvek.ruxo.utility 1.0

ColumnLayout {
    id: page
    objectName: "soundsPage"
    spacing: 6

    readonly property bool connected: RuxoIf.portConnected
    property string midiFile: ""
    property string audioFile: ""
    property string preview: ""
    property string status: connected ? "" : qsTr("Connect to a motor controller to play.")
    property var lanternFiles: []
    property string pendingUpload: ""

    // The source entries.
    readonly property int sourceTune: 0
    readonly property int sourceMidi: 1
    readonly property int sourceSound: 2
    readonly property int source: sourceBox.currentIndex
    readonly property bool playing: tonePlayer.playing || audioPlayer.playing
    // The volume pair of the kind of source not shown (a sound file wants
    // about twice the current of a tune), and whether the fields hold the
    // sound file's pair.
    property real otherCurrent: 10.0
    property real otherVolts: 8.5
    property bool fieldsForSound: false
    // Set by an error of the audio player until its next play: its finish
    // then leaves the failure on the status line.
    property bool audioFailed: false

    readonly property var rates: [8000, 12000, 16000]
    readonly property string exampleTune:
        "Brindlow:d=8,o=5,b=132:e,g,a,4c6,p,a,c6,4d6,p,c6,a,g,4e,p,g,a,4c6,a,g,2e"

    function stop() {
        pendingUpload = ""
        if (tonePlayer.playing)
            tonePlayer.stop()
        if (audioPlayer.playing)
            audioPlayer.stop()
    }

    function fileName(url) {
        if (url === "")
            return qsTr("No file chosen")
        var parts = url.toString().split("/")
        return decodeURIComponent(parts[parts.length - 1])
    }

    function swapVolumes() {
        var a = volumeBox.realValue
        var v = voltsBox.realValue
        volumeBox.realValue = otherCurrent
        voltsBox.realValue = otherVolts
        otherCurrent = a
        otherVolts = v
        fieldsForSound = !fieldsForSound
    }

    function passClipSettings() {
        audioPlayer.setCurrentA(volumeBox.realValue)
        audioPlayer.setMaxVolts(voltsBox.realValue)
        audioPlayer.setLimitSeconds(limitBox.realValue)
        audioPlayer.setRate(rates[rateBox.currentIndex])
        audioPlayer.setHighpassHz(bassCutBox.realValue)
        audioPlayer.setCompress(compressBox.realValue)
        audioPlayer.setSmooth(smoothBox.checked)
    }

    function play() {
        tonePlayer.currentA = volumeBox.realValue
        tonePlayer.maxVolts = voltsBox.realValue
        tonePlayer.limitSeconds = limitBox.realValue
        status = qsTr("Reading the motor's configuration...")
        if (source === sourceSound) {
            passClipSettings()
            audioFailed = false
            audioPlayer.playFile(audioFile)
        } else if (source === sourceTune) {
            // PTTTL comments run to the end of their line: only other texts
            // lose their white space.
            var text = tuneText.text
            if (!tonePlayer.isPtttl(text))
                text = text.replace(/\s/g, "")
            tonePlayer.playRtttl(text)
        } else {
            tonePlayer.playMidi()
        }
    }

    function stopPlaying() {
        pendingUpload = ""
        if (audioPlayer.playing)
            audioPlayer.stop()
        else
            tonePlayer.stop()
    }

    function saveSoundFile() {
        passClipSettings()
        var output = lantern.stagingPath(audioFile)
        pendingUpload = output
        audioFailed = false
        status = qsTr("Preparing the sound file...")
        if (!audioPlayer.exportFile(audioFile, output))
            pendingUpload = ""
    }

    function refreshLantern() {
        lanternFiles = lantern.list()
    }

    // The file dialogs' accept handlers.
    function chooseAudioFile(url) {
        audioFile = url.toString()
    }

    function chooseMidiFile(url) {
        midiFile = url.toString()
        if (tonePlayer.loadMidiFile(midiFile))
            status = ""
    }

    function onAudioFinished(underruns) {
        progressBar.value = 0
        if (!audioFailed) {
            var text = audioPlayer.summary()
            if (underruns > 0)
                text += qsTr(" -- %1 gap(s): the link did not keep up").arg(underruns)
            status = text
        }
        if (pendingUpload !== "") {
            var path = pendingUpload
            pendingUpload = ""
            if (lantern.upload(path))
                refreshLantern()
        }
    }

    TonePlayer {
        id: tonePlayer
        objectName: "soundsTonePlayer"
        ruxo: RuxoIf
        onProgress: (atS, totalS) => {
            progressBar.value = totalS > 0 ? atS / totalS : 0
            page.status = summary()
        }
        onFinished: progressBar.value = 0
        onError: (message) => page.status = message
        onMidiPartsChanged: page.preview = midiPreview()
        onSettingsChanged: page.preview = midiPreview()
    }

    AudioPlayer {
        id: audioPlayer
        objectName: "soundsAudioPlayer"
        ruxo: RuxoIf
        onProgress: (atS, totalS) => {
            progressBar.value = totalS > 0 ? atS / totalS : 0
            page.status = summary()
        }
        onFinished: (underruns) => page.onAudioFinished(underruns)
        onError: (message) => {
            page.audioFailed = true
            page.pendingUpload = ""
            page.status = message
        }
    }

    LanternSounds {
        id: lantern
        objectName: "soundsLantern"
        ruxo: RuxoIf
        onError: (message) => page.status = message
        onStatus: (message) => page.status = message
    }

    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: Utility.getAppHexColor("lightText")
        text: qsTr("Plays on the motor, also while it turns. The volume is a current: ")
              + qsTr("a motor that was never measured won't play.")
    }

    ComboBox {
        id: sourceBox
        objectName: "soundsSource"
        Layout.fillWidth: true
        model: [qsTr("RTTTL or PTTTL tune"), qsTr("MIDI file"), qsTr("Sound file (WAV, MP3)")]
        onCurrentIndexChanged: {
            if ((currentIndex === page.sourceSound) !== page.fieldsForSound)
                page.swapVolumes()
            // The last source's words do not belong to this one.
            if (!page.playing)
                page.status = Qt.binding(() => page.connected ? "" : qsTr("Connect to a motor controller to play."))
        }
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: 110
        visible: page.source === page.sourceTune

        TextArea {
            id: tuneText
            objectName: "soundsTuneText"
            wrapMode: TextEdit.WrapAnywhere
            placeholderText: "name:d=4,o=5,b=120:c,d,e,f,g"
            text: page.exampleTune
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: page.source !== page.sourceTune

        Text {
            objectName: "soundsFileName"
            Layout.fillWidth: true
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            color: Utility.getAppHexColor("lightText")
            text: page.fileName(page.source === page.sourceMidi ? page.midiFile : page.audioFile)
        }

        Button {
            objectName: "soundsChooseButton"
            text: qsTr("Choose...")
            onClicked: page.source === page.sourceMidi ? midiDialog.open() : soundDialog.open()
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        visible: page.source === page.sourceSound

        Text {
            color: Utility.getAppHexColor("lightText")
            text: qsTr("Sample rate")
        }
        ComboBox {
            id: rateBox
            objectName: "soundsRate"
            Layout.fillWidth: true
            model: [qsTr("8 kHz"), qsTr("12 kHz"), qsTr("16 kHz")]
            currentIndex: 1
        }

        Text {
            color: Utility.getAppHexColor("lightText")
            text: qsTr("Bass cut")
        }
        DoubleSpinBox {
            id: bassCutBox
            objectName: "soundsBassCut"
            Layout.fillWidth: true
            decimals: 0
            realFrom: 50
            realTo: 1000
            realStepSize: 10
            realValue: 120
            suffix: " Hz"
        }

        Text {
            color: Utility.getAppHexColor("lightText")
            text: qsTr("Compression\n(0 is off)")
        }
        DoubleSpinBox {
            id: compressBox
            objectName: "soundsCompress"
            Layout.fillWidth: true
            decimals: 1
            realFrom: 0
            realTo: 6
            realStepSize: 0.5
            realValue: 0
        }

        CheckBox {
            id: smoothBox
            objectName: "soundsSmooth"
            Layout.columnSpan: 2
            text: qsTr("Interpolate between samples")
            checked: true
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.source === page.sourceMidi

        Repeater {
            model: tonePlayer.midiParts

            CheckBox {
                objectName: "soundsMidiPart"
                Layout.fillWidth: true
                checked: modelData.enabled
                text: modelData.label + "\n" + modelData.detail
                onToggled: tonePlayer.setMidiPartEnabled(index, checked)
            }
        }

        Text {
            objectName: "soundsPreview"
            Layout.fillWidth: true
            visible: page.preview !== ""
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            color: Utility.getAppHexColor("lightText")
            text: page.preview
        }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2

        Text {
            color: Utility.getAppHexColor("lightText")
            text: qsTr("Volume")
        }
        DoubleSpinBox {
            id: volumeBox
            objectName: "soundsVolume"
            Layout.fillWidth: true
            decimals: 1
            realFrom: 0.5
            realTo: 30
            realStepSize: 0.5
            realValue: 5.0
            suffix: " A"
            onRealValueChanged: tonePlayer.currentA = realValue
        }

        Text {
            color: Utility.getAppHexColor("lightText")
            text: qsTr("Voltage ceiling")
        }
        DoubleSpinBox {
            id: voltsBox
            objectName: "soundsVolts"
            Layout.fillWidth: true
            decimals: 1
            realFrom: 0.5
            realTo: 24
            realStepSize: 0.5
            realValue: 5.0
            suffix: " V"
        }

        Text {
            color: Utility.getAppHexColor("lightText")
            text: qsTr("First seconds\n(0 plays all)")
        }
        DoubleSpinBox {
            id: limitBox
            objectName: "soundsLimit"
            Layout.fillWidth: true
            decimals: 0
            realFrom: 0
            realTo: 3600
            realStepSize: 5
            realValue: 0
            suffix: " s"
        }
    }

    RowLayout {
        Layout.fillWidth: true

        Button {
            objectName: "soundsPlayButton"
            Layout.fillWidth: true
            text: qsTr("Play")
            enabled: page.connected && !page.playing
                     && (page.source === page.sourceTune
                         || (page.source === page.sourceMidi && page.midiFile !== "")
                         || (page.source === page.sourceSound && page.audioFile !== ""))
            onClicked: page.play()
        }

        Button {
            objectName: "soundsStopButton"
            Layout.fillWidth: true
            text: qsTr("Stop")
            enabled: page.connected
            onClicked: page.stopPlaying()
        }
    }

    ProgressBar {
        id: progressBar
        objectName: "soundsProgress"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: 0
    }

    Text {
        objectName: "soundsStatus"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: Utility.getAppHexColor("lightText")
        text: page.status
    }

    Text {
        Layout.fillWidth: true
        Layout.topMargin: 6
        font.bold: true
        color: Utility.getAppHexColor("lightText")
        text: qsTr("On the Lantern")
    }

    Text {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: Utility.getAppHexColor("lightText")
        text: qsTr("Tunes and sound files on the Lantern's SD card, played by the Tone Sequencer ")
              + qsTr("package there. Once started they need nothing from this phone.")
    }

    RowLayout {
        Layout.fillWidth: true

        Button {
            objectName: "soundsRefreshButton"
            Layout.fillWidth: true
            text: qsTr("Refresh")
            enabled: page.connected
            onClicked: page.refreshLantern()
        }

        Button {
            objectName: "soundsSaveButton"
            Layout.fillWidth: true
            text: qsTr("Save sound file")
            enabled: page.connected && page.source === page.sourceSound && page.audioFile !== ""
                     && !audioPlayer.playing
            onClicked: page.saveSoundFile()
        }

        Button {
            objectName: "soundsLanternStopButton"
            Layout.fillWidth: true
            text: qsTr("Stop")
            enabled: page.connected
            onClicked: lantern.stop()
        }
    }

    Repeater {
        model: page.lanternFiles

        RowLayout {
            objectName: "soundsLanternRow"
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                color: Utility.getAppHexColor("lightText")
                text: modelData
            }

            Button {
                text: qsTr("Play")
                enabled: page.connected
                onClicked: lantern.play(modelData)
            }
        }
    }

    Platform.FileDialog {
        id: soundDialog
        title: qsTr("A sound file")
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: [qsTr("Sound files (*.wav *.mp3)"), qsTr("All files (*)")]
        onAccepted: page.chooseAudioFile(file)
    }

    Platform.FileDialog {
        id: midiDialog
        title: qsTr("A MIDI file")
        fileMode: Platform.FileDialog.OpenFile
        nameFilters: [qsTr("MIDI files (*.mid *.midi)"), qsTr("All files (*)")]
        onAccepted: page.chooseMidiFile(file)
    }
}
