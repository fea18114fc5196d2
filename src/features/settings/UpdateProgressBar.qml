import QtQuick
import QtQuick.Controls.Basic
import Brevant.Settings
import Brevant.Ui

// A horizontal progress bar: `value` (0 to 1) over a faint track, or a moving stripe while
// `indeterminate`.
ProgressBar {
    id: root

    implicitWidth: 220
    implicitHeight: 4

    background: Rectangle {
        implicitWidth: 220
        implicitHeight: 4
        radius: 2
        color: Theme.alpha(Theme.primary, 0.2)
    }

    contentItem: Item {
        implicitWidth: 220
        implicitHeight: 4
        clip: true

        Rectangle {
            objectName: "progressFill"
            visible: !root.indeterminate
            width: parent.width * root.visualPosition
            height: parent.height
            radius: 2
            color: Theme.primary
        }

        Rectangle {
            id: stripe
            objectName: "progressStripe"
            visible: root.indeterminate
            width: parent.width * 0.4
            height: parent.height
            radius: 2
            color: Theme.primary

            XAnimator on x {
                from: -stripe.width
                to: root.width
                duration: 1200
                loops: Animation.Infinite
                running: root.indeterminate && root.visible
            }
        }
    }
}
