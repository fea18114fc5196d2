import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Setup
import Brevant.Ui

// Creates or opens the local database once the screen has been drawn; shows the failure with a
// Retry control.
AppPage {
    id: root
    objectName: "dbInitScreen"
    title: "Setting up the database"

    signal ready()
    // Set when the finished step could not be recorded; the view offers to record it again.
    property string stepError
    signal retryStep()

    DbInitController {
        id: controller
        onReady: root.ready()
    }

    FirstFrame {
        onDrawn: controller.start()
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(460, root.width - 48)
        spacing: 16

        AppProgress {
            objectName: "dbInitProgress"
            visible: controller.busy
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            visible: controller.busy
            text: "Preparing local storage…"
            color: Theme.onSurfaceVariant
            font.pixelSize: Theme.bodyMedium.pixelSize
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "dbInitError"
            visible: controller.error.length > 0
            text: controller.error
            color: Theme.error
            Announcement {
                text: parent.text
            }
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            visible: root.stepError.length > 0
            text: root.stepError
            color: Theme.error
            Announcement {
                text: parent.text
            }
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        FilledButton {
            visible: root.stepError.length > 0
            text: "Try again"
            Layout.alignment: Qt.AlignHCenter
            onClicked: root.retryStep()
        }
        FilledButton {
            objectName: "dbInitRetry"
            visible: controller.error.length > 0
            text: "Retry"
            Layout.alignment: Qt.AlignHCenter
            onClicked: controller.start()
        }
    }
}
