import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Enrollment
import Brevant.Ui

// Why no QR code is shown, centred in the error colour, with "Try again" under it; at most 420
// pixels wide.
Flickable {
    id: root

    property string text

    signal retry

    contentHeight: Math.max(height, column.implicitHeight + 48)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ColumnLayout {
        id: column
        width: Math.min(root.width - 48, 420)
        x: (root.width - width) / 2
        y: Math.max(24, (root.height - implicitHeight) / 2)
        spacing: 16

        Label {
            textFormat: Text.PlainText
            objectName: root.objectName + "Text"
            text: root.text
            color: Theme.error
            Announcement {
                text: parent.text
            }
            font.pixelSize: Theme.bodyLarge.pixelSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        FilledButton {
            objectName: root.objectName + "Retry"
            text: "Try again"
            Layout.alignment: Qt.AlignHCenter
            onClicked: root.retry()
        }
    }
}
