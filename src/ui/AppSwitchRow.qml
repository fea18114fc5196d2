import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Ui

// A row with a label (and an optional `description` below it) and a switch at the end. The whole
// row toggles the switch; `toggled()` follows a change by the user, `checked` holds the state.
// When on, the thumb is on-primary and the track primary.
//
// The switch at the end is a Switch of its own, and it is the row's Tab stop: assistive
// technology reads it as a check box named by the label, described by the description, with its
// state (Qt 6.4 reads a SwitchDelegate as a list item whatever role it is given, so its on/off
// would never be spoken). The row itself stays out of the accessible tree.
SwitchDelegate {
    id: root

    property string label
    property string description

    function _flip() {
        toggle();
        toggled();
    }

    text: label
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    // Qt 6.4 with a screen reader: see HideOnDetach.
    HideOnDetach {}
    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    spacing: 16
    font: Theme.bodyLarge
    Accessible.ignored: true

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    contentItem: ColumnLayout {
        spacing: 2
        opacity: root.enabled ? 1 : Theme.disabledContentOpacity

        Text {
            objectName: "switchLabel"
            Layout.fillWidth: true
            Layout.rightMargin: root.indicator.width + root.spacing
            text: root.label
            font: root.font
            color: Theme.onSurface
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            Layout.rightMargin: root.indicator.width + root.spacing
            visible: root.description !== ""
            text: root.description
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }

    indicator: Switch {
        id: control

        objectName: root.objectName !== "" ? root.objectName + "Switch" : "switch"
        x: root.width - width - root.rightPadding
        y: (root.height - height) / 2
        // The size of the track (the style sizes a switch by its label, which this one has not).
        implicitWidth: implicitIndicatorWidth
        implicitHeight: implicitIndicatorHeight
        padding: 0
        spacing: 0
        focusPolicy: Qt.StrongFocus
        hoverEnabled: false
        text: root.label
        Accessible.name: root.label
        Accessible.description: root.description
        // Space (the switch's own key) or Enter flips the row.
        onToggled: root._flip()
        Keys.onReturnPressed: root._flip()
        Keys.onEnterPressed: root._flip()

        // The switch's own toggle sets its `checked`; it goes on following the row's.
        Binding {
            target: control
            property: "checked"
            value: root.checked
        }

        contentItem: null
        indicator: Rectangle {
            objectName: "switchTrack"
            implicitWidth: 52
            implicitHeight: 32
            radius: height / 2
            opacity: root.enabled ? 1 : Theme.disabledContentOpacity
            color: root.checked ? Theme.primary : Theme.surfaceContainerHighest
            border.width: root.checked ? 0 : 2
            // Off, the ring and the thumb in the variant text colour: the outline colour is too
            // pale to make out the control (1.4:1 on a card).
            border.color: Theme.onSurfaceVariant

            Behavior on color {
                ColorAnimation {
                    duration: 120
                }
            }

            Rectangle {
                objectName: "switchThumb"
                property real diameter: root.pressed || control.pressed ? 28 : root.checked ? 24 : 16
                width: diameter
                height: diameter
                radius: diameter / 2
                x: root.checked ? parent.width - 4 - (24 + diameter) / 2
                                : 8 + (16 - diameter) / 2
                y: (parent.height - height) / 2
                color: root.checked ? Theme.onPrimary : Theme.onSurfaceVariant

                Behavior on x {
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.OutCubic
                    }
                }
                Behavior on diameter {
                    NumberAnimation {
                        duration: 100
                    }
                }
            }
        }

        // The focus ring goes round the whole row.
        background: Item {
            x: -control.x
            y: -control.y
            width: root.width
            height: root.height

            FocusRing {
                shown: control.visualFocus
                cornerRadius: Theme.radiusRow
            }
        }
    }

    background: StateLayer {
        radius: Theme.radiusRow
        color: Theme.onSurface
        hovered: root.hovered && root.enabled
        pressed: root.pressed
        focused: control.visualFocus
        pressPoint: Qt.point(root.pressX, root.pressY)
    }
}
