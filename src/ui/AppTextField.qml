import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A filled text field: a rounded box (radius 12) with a label that sits inside as a placeholder
// and floats to the top once the field has focus or text. The border turns primary and 1.6 wide
// with focus, and error-red while `errorText` is set, which is shown below the box.
// `masked` hides the text behind "•"; `numeric` accepts digits only; `leadingIcon` names an
// AppIcon drawn at the start; `clearButton` shows a cross that empties the field (as an edit).
// Everything of TextField stays available: text, textEdited(), accepted(), readOnly, ….
TextField {
    id: root

    property string label
    property string hint
    property string errorText
    property bool masked: false
    property bool numeric: false
    property string leadingIcon
    property bool clearButton: false

    readonly property bool _floating: activeFocus || length > 0 || preeditText !== ""
    readonly property bool _hasError: errorText !== ""
    readonly property real _boxHeight: height - bottomInset
    readonly property real _errorSpace: _hasError ? errorLabel.implicitHeight + 6 : 0
    readonly property bool _showClear: clearButton && length > 0 && enabled && !readOnly
    // Focus that came from the keyboard (Tab, Shift+Tab, a shortcut) also draws the focus ring.
    readonly property bool _keyboardFocus: activeFocus && (focusReason === Qt.TabFocusReason
                                                           || focusReason === Qt.BacktabFocusReason
                                                           || focusReason === Qt.ShortcutFocusReason)

    implicitWidth: 280
    implicitHeight: contentHeight + topPadding + bottomPadding
    font: Theme.bodyLarge
    color: enabled ? Theme.onSurface : Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
    selectionColor: Theme.alpha(Theme.primary, 0.3)
    selectedTextColor: Theme.onSurface
    placeholderText: label === "" || activeFocus ? hint : ""
    placeholderTextColor: Theme.onSurfaceVariant
    verticalAlignment: TextInput.AlignTop
    hoverEnabled: true
    Accessible.name: label !== "" ? label : hint
    // Qt 6.4 gives a password field no name on the accessibility bus, so a masked field also
    // says what it is in its description.
    Accessible.description: masked ? [label !== "" ? label : hint, errorText]
                                     .filter(part => part !== "").join(": ")
                                   : errorText

    echoMode: masked ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: numeric ? Qt.ImhDigitsOnly : Qt.ImhNone
    validator: numeric ? digitsOnly : null

    leftPadding: 14 + (leadingIcon !== "" ? 30 : 0)
    rightPadding: 14 + (_showClear ? 28 : 0)
    topPadding: label !== "" ? 24 : 12
    bottomPadding: (label !== "" ? 8 : 12) + _errorSpace
    bottomInset: _errorSpace

    RegularExpressionValidator {
        id: digitsOnly
        regularExpression: /[0-9]*/
    }

    cursorDelegate: Rectangle {
        width: 2
        color: root._hasError ? Theme.error : Theme.primary
        visible: root.cursorVisible

        SequentialAnimation on opacity {
            running: root.cursorVisible
            loops: Animation.Infinite
            PropertyAction {
                value: 1
            }
            PauseAnimation {
                duration: 530
            }
            PropertyAction {
                value: 0
            }
            PauseAnimation {
                duration: 530
            }
        }
    }

    background: Rectangle {
        objectName: "fieldBox"
        radius: 12
        color: Theme.textFieldFill
        border.width: root.activeFocus ? 1.6 : 1
        border.color: !root.enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)
                                    : root._hasError ? Theme.error
                                                     : root.activeFocus ? Theme.primary
                                                                        : root.hovered ? Theme.outline
                                                                                       : Theme.outlineVariant

        FocusRing {
            shown: root._keyboardFocus
            spread: 3
            cornerRadius: parent.radius
        }
    }

    AppIcon {
        x: 14
        y: (root._boxHeight - height) / 2
        visible: root.leadingIcon !== ""
        name: root.leadingIcon
        size: 20
        color: root._hasError ? Theme.error : Theme.onSurfaceVariant
    }

    Text {
        id: floatingLabel
        objectName: "fieldLabel"
        x: root.leftPadding
        y: root._floating ? 6 : (root._boxHeight - implicitHeight) / 2
        width: (root.width - root.leftPadding - root.rightPadding) / scale
        visible: root.label !== ""
        text: root.label
        font: Theme.bodyLarge
        scale: root._floating ? 0.75 : 1
        transformOrigin: Item.TopLeft
        elide: Text.ElideRight
        color: !root.enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
                             : root._hasError ? Theme.error
                                              : root.activeFocus ? Theme.primary
                                                                 : Theme.onSurfaceVariant

        Behavior on y {
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutCubic
            }
        }
        Behavior on scale {
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutCubic
            }
        }
    }

    IconButton {
        objectName: "clearButton"
        x: root.width - width - 8
        y: (root._boxHeight - height) / 2
        visible: root._showClear
        padding: 4
        iconName: "close"
        iconSize: 18
        color: Theme.onSurfaceVariant
        focusPolicy: Qt.NoFocus
        tip: "Clear"
        onClicked: {
            root.clear();
            root.textEdited();
            root.forceActiveFocus();
        }
    }

    Text {
        id: errorLabel
        objectName: "fieldError"
        x: 14
        y: root._boxHeight + 4
        width: root.width - 28
        visible: root._hasError
        text: root.errorText
        font: Theme.bodySmall
        color: Theme.error
        wrapMode: Text.Wrap

        Announcement {
            text: parent.text
        }
    }
}
