import QtQuick
import QtQuick.Controls.Basic
import Brevant.Fleet
import Brevant.Ui

// The check box that selects a device row for an action on many devices: an 18-pixel box in the
// outline colour, filled with the primary colour and a check mark when checked. The whole box
// and a 40 × 40 target around it take the click (the control's size is its own, not the style's,
// which leaves an empty content item only its padding). The row's list is the Tab stop, so the box
// takes no focus.
CheckBox {
    id: root

    focusPolicy: Qt.NoFocus
    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    spacing: 0

    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        radius: 3
        color: root.checked ? Theme.primary : "transparent"
        border.width: root.checked ? 0 : 2
        border.color: root.hovered ? Theme.onSurface : Theme.onSurfaceVariant

        AppIcon {
            anchors.centerIn: parent
            visible: root.checked
            name: "check"
            size: 16
            weight: 2.5
            color: Theme.onPrimary
        }
    }
    contentItem: Item {}
}
