import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// The one button behind FilledButton, OutlinedButton and FlatButton; `kind` picks the look.
// `busy` disables the button and shows a small progress indicator in place of its label;
// `danger` draws it in the error colour; `iconText` names a leading AppIcon, or is a glyph.
Button {
    id: root

    // "filled", "outlined" or "text".
    property string kind: "filled"
    property bool busy: false
    property bool danger: false
    property string iconText: ""
    // While busy, the spinner takes only the icon's place and the label stays (a title-bar
    // action that keeps saying what it does).
    property bool busyKeepsLabel: false
    // Qt 6.4 with a screen reader: see HideOnDetach.
    HideOnDetach {}

    readonly property bool _filled: kind === "filled"
    readonly property color _accent: danger ? Theme.error : Theme.primary
    readonly property color _content: !enabled ? Theme.alpha(Theme.onSurface,
                                                             Theme.disabledContentOpacity)
                                               : _filled ? (danger ? Theme.onError : Theme.onPrimary)
                                                         : _accent

    // Busy overrides whatever `enabled` is bound to, and gives it back afterwards.
    Binding {
        target: root
        property: "enabled"
        value: false
        when: root.busy
    }

    hoverEnabled: true
    font: kind === "text" ? Theme.labelLarge : Theme.button
    leftPadding: kind === "text" ? 12 : 22
    rightPadding: leftPadding
    topPadding: kind === "text" ? 10 : 14
    bottomPadding: topPadding
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    // Enter activates a focused button as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.name: text

    // No ids inside: an id would stop the base style's content item from being skipped.
    contentItem: Item {
        // Keeps its size while busy so that the layout around the button does not move.
        implicitWidth: children[0].implicitWidth
        implicitHeight: Math.max(children[0].implicitHeight, children[1].implicitHeight)

        Row {
            anchors.centerIn: parent
            spacing: 8
            visible: !root.busy || root.busyKeepsLabel

            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.iconText
                visible: root.iconText !== "" && known && !(root.busy && root.busyKeepsLabel)
                size: 18
                color: root._content
            }
            AppProgress {
                objectName: "buttonIconProgress"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.busy && root.busyKeepsLabel
                size: 18
                strokeWidth: 2
                color: root._accent
            }
            // A glyph of the font when iconText names no AppIcon.
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.iconText !== "" && !parent.children[0].known
                text: root.iconText
                font: root.font
                color: root._content
            }
            Text {
                objectName: "buttonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                font: root.font
                color: root._content
                verticalAlignment: Text.AlignVCenter
            }
        }

        AppProgress {
            objectName: "buttonProgress"
            anchors.centerIn: parent
            visible: root.busy && !root.busyKeepsLabel
            size: 18
            strokeWidth: 2
            color: root._accent
        }
    }

    background: Rectangle {
        implicitWidth: root.kind === "text" ? 48 : 64
        implicitHeight: root.kind === "text" ? 38 : 46
        radius: root.kind === "text" ? Theme.radiusTextButton : Theme.radiusButton
        color: !root._filled ? "transparent"
                             : root.enabled ? root._accent
                                            : Theme.alpha(Theme.onSurface,
                                                          Theme.disabledContainerOpacity)
        border.width: root.kind === "outlined" ? 1 : 0
        border.color: !root.enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)
                                    : root.danger ? Theme.error : Theme.outline

        StateLayer {
            anchors.fill: parent
            radius: parent.radius
            color: root._content
            hovered: root.hovered && root.enabled
            pressed: root.pressed
            focused: root.visualFocus
            pressPoint: Qt.point(root.pressX, root.pressY)
        }
        FocusRing {
            shown: root.visualFocus
            spread: 3
            cornerRadius: parent.radius
        }
    }
}
