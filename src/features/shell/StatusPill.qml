import QtQuick
import Brevant.Shell
import Brevant.Ui

// A pill-shaped status label: a dot in `color`, then `label` in small body text, on the surface
// container colour at 60 % with a hairline border. Both ends are semicircles whatever its size.
Item {
    id: root

    required property string label
    required property color color

    implicitWidth: content.implicitWidth + 10 + 10
    implicitHeight: content.implicitHeight + 5 + 5
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Accessible.focusable: activeFocusOnTab

    FocusRing {
        shown: root.activeFocus
        spread: 2
        cornerRadius: root.height / 2
    }

    Rectangle {
        objectName: "pillBackground"
        anchors.fill: parent
        radius: 999
        color: Theme.alpha(Theme.surfaceContainerHighest, 0.6)
        border.width: 1
        border.color: Theme.outlineVariant
    }

    Row {
        id: content
        x: 10
        y: 5
        spacing: 6

        Rectangle {
            objectName: "pillDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: root.color
        }
        Text {
            objectName: "pillLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font: Theme.bodySmall
            color: Theme.onSurface
        }
    }
}
