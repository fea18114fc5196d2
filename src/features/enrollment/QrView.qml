import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Enrollment
import Brevant.Ui

// The QR code of an enrollment token on a white panel (white in both appearances, so that a
// camera reads it), the provisioning steps and the button that asks for a new code; a scrolling
// column at most 520 pixels wide.
Flickable {
    id: root

    required property string payload

    signal regenerate

    contentWidth: width
    contentHeight: column.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        width: Math.min(root.width - 48, 520)
        // On a whole pixel, so that the code's modules fall on whole device pixels.
        x: Math.round((root.width - width) / 2)
        y: 24
        spacing: 16

        Rectangle {
            objectName: "qrPanel"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: qr.width + 32
            implicitHeight: qr.height + 32
            radius: 16
            color: "white"

            QrCode {
                id: qr
                objectName: "qrCode"
                x: 16
                y: 16
                // 280 pixels, or larger for a long payload whose modules would otherwise be too
                // small for a camera, as far as the column allows beside the panel's border.
                baseSize: 280
                maximumSize: column.width - 32
                width: implicitWidth
                height: implicitHeight
                margin: 10
                payload: root.payload
                Accessible.role: Accessible.Graphic
                Accessible.name: "qr code"
                // What it is for, beside its short name.
                Accessible.description: "Enrollment QR code: scan it from the new device's setup screen"
            }
        }

        Label {
            objectName: "enrolHeading"
            text: "Enrol this device"
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            Layout.topMargin: 8
        }

        Repeater {
            model: ["Factory reset the device (or start from the box).",
                "On the first \"Welcome\" screen, tap the same spot 6 times.",
                "Connect to Wi-Fi and let it fetch the QR reader.",
                "Scan this code. The device provisions in 2–5 minutes and appears in your fleet."]
            delegate: Label {
                required property string modelData
                required property int index
                objectName: "enrolStep" + (index + 1)
                text: (index + 1) + ". " + modelData
                color: Theme.onSurface
                font: Theme.bodyMedium
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }

        OutlinedButton {
            objectName: "regenerateButton"
            text: "Generate a new code"
            iconText: "refresh"
            Layout.topMargin: 8
            onClicked: root.regenerate()
        }
    }
}
