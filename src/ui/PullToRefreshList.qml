import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A list that builds its rows as they scroll into view and asks for a refresh when pulled down
// past a threshold, by touch or by a mouse or touchpad drag. From the keyboard it is one stop of
// the Tab order whose current row Up/Down, Home/End and PageUp/PageDown move and keep in view;
// the rows handle Enter (and their own menus).
ListView {
    id: root

    signal refreshRequested()

    activeFocusOnTab: true
    keyNavigationEnabled: true
    Accessible.role: Accessible.List

    // Rows one page holds, for PageUp/PageDown.
    function _pageRows() {
        const row = currentItem ? currentItem.height + spacing : 56;
        return Math.max(1, Math.floor(height / row) - 1);
    }
    function _keepCurrentInView() {
        if (currentIndex <= 0)
            positionViewAtBeginning();
        else if (currentIndex >= count - 1)
            positionViewAtEnd();
        else
            positionViewAtIndex(currentIndex, ListView.Contain);
    }
    Keys.onPressed: event => {
        let index = currentIndex;
        switch (event.key) {
        case Qt.Key_Home:
            index = 0;
            break;
        case Qt.Key_End:
            index = count - 1;
            break;
        case Qt.Key_PageUp:
            index = Math.max(0, currentIndex - _pageRows());
            break;
        case Qt.Key_PageDown:
            index = Math.min(count - 1, currentIndex + _pageRows());
            break;
        default:
            return;
        }
        event.accepted = true;
        currentIndex = index;
        _keepCurrentInView();
    }
    onCurrentIndexChanged: if (activeFocus) _keepCurrentInView()
    // Coming in by Tab shows the current row, also when what lies above the rows (a report's
    // cards) fills the view.
    onActiveFocusChanged: if (activeFocus && currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

    readonly property int pullThreshold: 72
    readonly property bool armed: contentY - originY < -pullThreshold

    clip: true
    spacing: 4
    reuseItems: true
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar {}

    onDragEnded: if (armed) root.refreshRequested()

    // A touchpad's two-finger pull at the top of the list: touchpads report pixel deltas (mouse
    // wheels only angles, so a wheel turned at the top does not reload by accident). The pull
    // counts when it goes past the threshold within one gesture.
    property real _touchpadPull: 0
    Timer {
        id: gestureEnd
        interval: 300
        onTriggered: root._touchpadPull = 0
    }
    // Sees wheel events before the list and passes every one on (buttons and hovering too).
    MouseArea {
        parent: root
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: wheel => {
            wheel.accepted = false
            if (!root.atYBeginning || wheel.pixelDelta.y <= 0) {
                root._touchpadPull = 0
                return
            }
            root._touchpadPull += wheel.pixelDelta.y
            gestureEnd.restart()
            if (root._touchpadPull >= root.pullThreshold * 2) {
                root._touchpadPull = 0
                gestureEnd.stop()
                root.refreshRequested()
            }
        }
    }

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
