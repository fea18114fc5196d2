import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Fleet
import Brevant.Ui

// One device of the fleet list: a phone icon, the device's name, its assigned user ("Unassigned"
// in grey italics), the Android version, the management state and the action menu. In place of
// the phone icon a check box selects the device; it shows while the row is hovered and whenever
// any device is selected (`selecting`).
ItemDelegate {
    id: root

    required property string deviceId
    required property string friendlyName
    required property bool assigned
    required property string assignment
    required property string androidVersion
    required property string deviceState
    required property bool selected
    // Some device of the fleet is selected: every row shows its check box.
    property bool selecting: false

    signal actionChosen(string code)
    signal selectToggled(bool selected)
    // Ctrl+A on the current row: every device the search shows.
    signal selectAllRequested()

    // The list takes focus and moves its current row; the current row of a focused list shows
    // the focus ring, opens with Enter and offers its actions with the Menu key or Shift+F10.
    readonly property bool _current: ListView.view !== null && ListView.isCurrentItem
                                     && ListView.view.activeFocus

    objectName: "deviceRow_" + deviceId
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    // Qt 6.4 with a screen reader: see HideOnDetach.
    HideOnDetach {}
    Accessible.name: [friendlyName, assignment,
                      androidVersion !== "" ? "Android " + androidVersion : "",
                      deviceState].filter(part => part !== "").join(", ")
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    // Space selects or deselects the current row.
    Keys.onSpacePressed: root.selectToggled(!root.selected)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu
                || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true;
            actionMenu.openFromKeyboard();
        } else if (event.matches(StandardKey.SelectAll)) {
            event.accepted = true;
            root.selectAllRequested();
        }
    }
    leftPadding: 16
    rightPadding: 8
    topPadding: 10
    bottomPadding: 10

    contentItem: RowLayout {
        spacing: 16

        Item {
            implicitWidth: 24
            implicitHeight: 24
            Layout.alignment: Qt.AlignVCenter

            readonly property bool _box: root.selecting || root.hovered || root.selected

            AppIcon {
                anchors.centerIn: parent
                visible: !parent._box
                name: "phone"
                size: 24
                color: Theme.onSurfaceVariant
            }
            DeviceCheckBox {
                objectName: "selectBox_" + root.deviceId
                anchors.centerIn: parent
                visible: parent._box
                checked: root.selected
                // Unique in the list: two devices may share a name.
                Accessible.name: "Select " + root.friendlyName + " (" + root.deviceId + ")"
                onToggled: root.selectToggled(checked)
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Text {
                textFormat: Text.PlainText
                objectName: "deviceTitle"
                text: root.friendlyName
                font: Theme.bodyLarge
                color: Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                textFormat: Text.PlainText
                objectName: "deviceAssignment"
                text: root.assignment
                font.family: Theme.fontFamily
                font.pixelSize: Theme.bodyMedium.pixelSize
                font.italic: !root.assigned
                color: root.assigned ? Theme.onSurface : Theme.onSurfaceVariant
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                textFormat: Text.PlainText
                objectName: "deviceAndroid"
                visible: root.androidVersion !== ""
                text: "Android " + root.androidVersion
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "deviceState"
            text: root.deviceState
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
            Layout.alignment: Qt.AlignVCenter
        }
        DeviceActionMenu {
            id: actionMenu
            objectName: "actionMenu_" + root.deviceId
            Accessible.name: "Actions for " + root.friendlyName
            Layout.alignment: Qt.AlignVCenter
            onChosen: code => root.actionChosen(code)
        }
    }

    background: StateLayer {
        implicitHeight: 64
        radius: Theme.radiusRow
        color: Theme.onSurface
        hovered: root.hovered
        pressed: root.pressed
        focused: root.visualFocus || root._current
        pressPoint: Qt.point(root.pressX, root.pressY)

        FocusRing {
            shown: root.visualFocus || root._current
            cornerRadius: Theme.radiusRow
        }
    }
}
