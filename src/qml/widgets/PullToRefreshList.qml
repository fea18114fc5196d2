import QtQuick
import QtQuick.Controls.Basic
import Brevant

// A list that builds its rows as they scroll into view and asks for a refresh when pulled down
// past a threshold, by touch or by a mouse or touchpad drag.
ListView {
    id: root

    signal refreshRequested()

    readonly property int pullThreshold: 72
    readonly property bool armed: contentY - originY < -pullThreshold

    clip: true
    spacing: 4
    reuseItems: true
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar {}

    onDragEnded: if (armed) root.refreshRequested()

    Label {
        parent: root
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(4, -(root.contentY - root.originY) - height - 8)
        visible: root.contentY - root.originY < -8
        text: root.armed ? "Release to refresh" : "Pull to refresh"
        color: Theme.onSurfaceVariant
        font.pixelSize: 12
    }
}
