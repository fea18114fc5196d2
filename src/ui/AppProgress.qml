import QtQuick
import Brevant.Ui

// Circular progress indicator. Indeterminate by default: an arc that grows and shrinks while it
// turns. With `indeterminate: false` it shows `value` (0 to 1) over a faint track.
Item {
    id: root

    property real size: 24
    property color color: Theme.primary
    property real strokeWidth: Math.max(2, Math.round(size / 10))
    property bool indeterminate: true
    property real value: 0
    // Read out by assistive technology when the indicator appears ("Loading devices…"); a screen's
    // own load sets it, a busy button leaves it empty.
    property string announcement
    // The indeterminate animation runs only while the indicator can be seen.
    readonly property bool running: indeterminate && visible

    implicitWidth: size
    implicitHeight: size

    ProgressArc {
        id: ring

        // Indeterminate arc: start = base + offset, length = sweep (degrees).
        property real base: 0
        property real offset: 0
        property real sweep: 10

        anchors.fill: parent
        busy: root.running
        Accessible.role: Accessible.ProgressBar
        Accessible.name: root.indeterminate ? "Busy" : Math.round(root.value * 100) + " %"
        strokeWidth: root.strokeWidth
        color: root.color
        trackColor: root.indeterminate ? "transparent" : Theme.alpha(root.color, 0.2)
        startAngle: root.indeterminate ? ring.base + ring.offset - 90 : -90
        sweepAngle: root.indeterminate ? ring.sweep : 360 * Math.max(0, Math.min(1, root.value))

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1568
            loops: Animation.Infinite
            running: root.running
        }

        SequentialAnimation {
            running: root.running
            loops: Animation.Infinite
            NumberAnimation {
                target: ring
                property: "sweep"
                from: 10
                to: 270
                duration: 666
                easing.type: Easing.InOutCubic
            }
            ParallelAnimation {
                NumberAnimation {
                    target: ring
                    property: "sweep"
                    from: 270
                    to: 10
                    duration: 666
                    easing.type: Easing.InOutCubic
                }
                NumberAnimation {
                    target: ring
                    property: "offset"
                    from: 0
                    to: 260
                    duration: 666
                    easing.type: Easing.InOutCubic
                }
            }
            ScriptAction {
                script: {
                    ring.base = (ring.base + 260) % 360;
                    ring.offset = 0;
                }
            }
        }
    }

    Announcement {
        text: root.announcement
    }
}
