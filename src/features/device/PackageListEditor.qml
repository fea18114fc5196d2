import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Device
import Brevant.Ui

// An editable list of package names under a small heading: one dense row per package with a
// close button that asks for its removal, then an entry field with an add button. Adding asks
// for the typed text and clears the field; the controller trims it and ignores empty and
// repeated packages. Items are named after `key`: {key}Items (the rows), {key}Entry, {key}Add,
// {key}Remove_{package}.
ColumnLayout {
    id: root

    property string key
    property string title
    property string hint
    property var packages: []

    signal addRequested(string text)
    signal removeRequested(string packageName)

    function _add() {
        root.addRequested(entry.text);
        entry.clear();
    }

    spacing: 2

    Text {
        objectName: root.key + "Heading"
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.bottomMargin: 4
        leftPadding: 4
        text: root.title
        font.family: Theme.fontFamily
        font.pixelSize: Theme.labelLarge.pixelSize
        font.weight: Font.DemiBold
        color: Theme.onSurfaceVariant
    }

    Repeater {
        objectName: root.key + "Items"
        model: root.packages

        delegate: ItemDelegate {
            id: packageRow

            required property string modelData

            objectName: root.key + "Item_" + modelData
            Layout.fillWidth: true
            hoverEnabled: true
            // Only its remove button is a Tab stop.
            focusPolicy: Qt.NoFocus
            Accessible.name: modelData
            // Qt 6.4 with a screen reader: see HideOnDetach.
            HideOnDetach {}
            leftPadding: 16
            rightPadding: 4
            topPadding: 2
            bottomPadding: 2

            contentItem: RowLayout {
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: packageRow.modelData
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                    elide: Text.ElideMiddle
                }
                IconButton {
                    objectName: root.key + "Remove_" + packageRow.modelData
                    iconName: "close"
                    iconSize: 18
                    padding: 6
                    color: Theme.onSurfaceVariant
                    tip: "Remove"
                    Accessible.name: "Remove " + packageRow.modelData
                    onClicked: root.removeRequested(packageRow.modelData)
                }
            }

            background: StateLayer {
                radius: Theme.radiusRow
                color: Theme.onSurface
                hovered: packageRow.hovered
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8

        AppTextField {
            id: entry
            objectName: root.key + "Entry"
            Layout.fillWidth: true
            hint: root.hint
            // Named by the list it adds to; the hint is its example.
            Accessible.name: root.title
            Accessible.description: root.hint
            onAccepted: root._add()
        }
        IconButton {
            objectName: root.key + "Add"
            iconName: "plus"
            color: Theme.primary
            tip: "Add"
            Accessible.name: "Add to " + root.title
            onClicked: root._add()
        }
    }
}
