import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A round button showing one AppIcon, as used in title bars and inside fields. `tip` shows a
// tooltip while the pointer rests on it.
AbstractButton {
    id: root

    property string iconName
    property color color: Theme.onSurface
    property real iconSize: 24
    property string tip

    hoverEnabled: true
    padding: 8
    implicitWidth: iconSize + leftPadding + rightPadding
    implicitHeight: iconSize + topPadding + bottomPadding
    opacity: enabled ? 1 : Theme.disabledContentOpacity
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    contentItem: AppIcon {
        name: root.iconName
        size: root.iconSize
        color: root.color
    }

    background: StateLayer {
        radius: Math.min(width, height) / 2
        color: root.color
        hovered: root.hovered && root.enabled
        pressed: root.pressed
        focused: root.visualFocus
        pressPoint: Qt.point(root.pressX, root.pressY)

        FocusRing {
            shown: root.visualFocus
            cornerRadius: parent.radius
        }
    }

    AppToolTip {
        text: root.tip
        visible: root.tip !== "" && root.hovered
    }
}
