import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Device
import Brevant.Ui

// A card of the Details tab: a heading, then one row per fact with its label and what the device
// reported ("—" when it did not). In a wide card the label stands beside the value, in a narrow
// one above it. A row's second line (`detail`) is shown under its value; `warning` rows draw the
// value in `warningColour`. Extra items (`extra`) follow the rows. Assistive technology reads
// each row as one fact, "Label: value".
AppCard {
    id: root

    property string title
    property var rows
    property color warningColour: Theme.error
    property alias extra: extraColumn.data
    readonly property bool _wide: width >= 520

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Text {
            textFormat: Text.PlainText
            objectName: root.objectName + "Title"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            text: root.title
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }

        Repeater {
            objectName: root.objectName + "Rows"
            model: root.rows

            delegate: GridLayout {
                id: factRow

                required property string label
                required property string text
                required property string detail
                required property bool warning

                objectName: root.objectName + "_" + label
                Accessible.role: Accessible.StaticText
                Accessible.name: label + ": " + text + (detail !== "" ? ", " + detail : "")
                Layout.fillWidth: true
                Layout.topMargin: 5
                Layout.bottomMargin: 5
                columns: root._wide ? 2 : 1
                columnSpacing: 16
                rowSpacing: 2

                Text {
                    textFormat: Text.PlainText
                    Layout.preferredWidth: root._wide ? 190 : -1
                    Layout.fillWidth: !root._wide
                    Layout.alignment: Qt.AlignTop
                    text: factRow.label
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    // Selectable, so that a serial number or an IMEI can be copied.
                    TextEdit {
                        objectName: "value"
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        activeFocusOnPress: true
                        textFormat: TextEdit.PlainText
                        text: factRow.text
                        font: Theme.bodyLarge
                        color: factRow.warning ? root.warningColour : Theme.onSurface
                        selectionColor: Theme.primary
                        selectedTextColor: Theme.onPrimary
                        wrapMode: TextEdit.Wrap
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: factRow.detail !== ""
                        text: factRow.detail
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            spacing: 4
        }
    }
}
