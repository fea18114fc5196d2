import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A list of history entries, built as it scrolls. It is a Tab stop: Up, Down, Page Up, Page Down,
// Home and End move its current entry, which shows the focus ring; Return or a click opens the
// entry's device (when `opensDevices`); Ctrl+C, or "Copy" on the right-click menu, puts the entry
// on the clipboard as one line. A long outcome shows in full on hover.
ListView {
    id: root

    // Whether rows name their device (a device page's own history leaves it out).
    property bool showDevice: true
    // Whether an entry opens its device.
    property bool opensDevices: true
    // The rows' width, centred in the list.
    property real columnWidth: width

    signal openDevice(string deviceId)

    function _open(entry) {
        if (opensDevices && entry && entry.deviceId !== "")
            openDevice(entry.deviceId);
    }

    clip: true
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: true
    ScrollBar.vertical: ScrollBar {}

    Keys.onPressed: event => {
        if (count === 0)
            return;
        const page = Math.max(1, Math.floor(height / (currentItem ? currentItem.height : 64)) - 1);
        if (event.key === Qt.Key_Home)
            currentIndex = 0;
        else if (event.key === Qt.Key_End)
            currentIndex = count - 1;
        else if (event.key === Qt.Key_PageDown)
            currentIndex = Math.min(count - 1, currentIndex + page);
        else if (event.key === Qt.Key_PageUp)
            currentIndex = Math.max(0, currentIndex - page);
        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            _open(currentItem);
        else if (event.matches(StandardKey.Copy) && currentItem)
            Clipboard.setText(currentItem.copyText);
        else
            return;
        event.accepted = true;
    }

    delegate: HistoryEntryRow {
        id: entry
        x: (ListView.view.width - width) / 2
        width: root.columnWidth
        showDevice: root.showDevice
        current: ListView.isCurrentItem && root.activeFocus

        MouseArea {
            id: entryArea
            objectName: "historyEntryArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: root.opensDevices && entry.deviceId !== "" ? Qt.PointingHandCursor
                                                                    : Qt.ArrowCursor
            onClicked: mouse => {
                root.currentIndex = entry.index;
                if (mouse.button === Qt.RightButton) {
                    copyMenu.entryText = entry.copyText;
                    copyMenu.popup();
                } else {
                    root._open(entry);
                }
            }
        }
        AppToolTip {
            objectName: "historyOutcomeTip"
            visible: entryArea.containsMouse && entry.outcome.length > 40
            text: entry.outcome
        }
    }

    // One menu for every row: a control inside each reused row is what Qt 6.4's accessibility
    // trips over when rows are destroyed.
    AppMenu {
        id: copyMenu
        objectName: "historyCopyMenu"

        property string entryText

        AppMenuItem {
            objectName: "historyCopy"
            text: "Copy"
            onTriggered: Clipboard.setText(copyMenu.entryText)
        }
    }
}
