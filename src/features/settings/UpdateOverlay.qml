import QtQuick
import QtQuick.Layouts
import Brevant.Settings
import Brevant.Ui

// Covers the area it is placed over (the dashboard's body) while an update downloads or installs:
// black at 54 % that takes all input there, with a card in its centre showing the progress and
// the update's message. While the installer downloads, "Cancel" (or Escape) ends the download.
Rectangle {
    id: root
    objectName: "updateOverlay"

    color: Qt.rgba(0, 0, 0, 0.54)
    focus: true

    // Nothing below receives a click, a wheel turn, a hover or a key while the overlay is up.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape && UpdateController.phase === UpdateController.Downloading)
            UpdateController.cancel()
        event.accepted = true
    }
    Keys.onReleased: event => event.accepted = true
    Component.onCompleted: forceActiveFocus()

    AppCard {
        anchors.centerIn: parent
        padding: 24

        ColumnLayout {
            spacing: 16

            UpdateProgressBar {
                objectName: "updateProgressBar"
                Layout.preferredWidth: 220
                Layout.alignment: Qt.AlignHCenter
                indeterminate: !UpdateController.determinate
                value: UpdateController.determinate ? UpdateController.progress : 0
            }
            Text {
                textFormat: Text.PlainText
                objectName: "updateOverlayMessage"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 360
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: UpdateController.message !== "" ? UpdateController.message : "Updating…"
                font: Theme.bodyMedium
                color: Theme.onSurface
            }
            Text {
                objectName: "updateOverlayPercent"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: -8
                visible: UpdateController.determinate
                text: UpdateController.percent + "%"
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
            FlatButton {
                objectName: "updateOverlayCancel"
                Layout.alignment: Qt.AlignHCenter
                visible: UpdateController.phase === UpdateController.Downloading
                text: "Cancel"
                onClicked: UpdateController.cancel()
            }
        }
    }
}
