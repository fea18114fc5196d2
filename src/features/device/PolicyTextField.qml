import QtQuick
import QtQuick.Controls.Basic
import Brevant.Device
import Brevant.Ui

// A text field of the policy editor. It takes `startText` once, when it is created, and from then
// on keeps what the administrator types: a later change of the stored value (trimmed, or parsed)
// is not put back into a field that is on screen. `edited(text)` carries the whole text after
// every change by the administrator. `outlined: false` draws only a line under the text.
AppTextField {
    id: root

    property string startText
    property bool outlined: true

    signal edited(string text)

    Component.onCompleted: {
        text = startText;
        // Show the start of a long text rather than its end.
        cursorPosition = 0;
    }
    onTextEdited: edited(text)

    background: Rectangle {
        objectName: "fieldBox"
        radius: root.outlined ? 12 : 0
        color: root.outlined ? Theme.textFieldFill : "transparent"
        border.width: root.outlined ? (root.activeFocus ? 1.6 : 1) : 0
        border.color: root.activeFocus ? Theme.primary
                                       : root.hovered ? Theme.outline : Theme.outlineVariant

        // The underline of a field that is not outlined.
        Rectangle {
            visible: !root.outlined
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: root.activeFocus ? 2 : 1
            color: root.activeFocus ? Theme.primary
                                    : root.hovered ? Theme.onSurfaceVariant : Theme.outline
        }

        FocusRing {
            shown: root._keyboardFocus
            spread: 3
            cornerRadius: parent.radius
        }
    }
}
