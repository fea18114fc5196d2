import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Ui

// A message in the middle of a scrollable area, optionally with one action button under it
// (empty fleet, no match, load error). `failure` draws the message in the error colour, as every
// failure shown in place is.
Flickable {
    id: root

    property string text
    property string actionText
    // Space kept clear around the message.
    property real padding: 16
    // Whether the message reports a failure: drawn in the error colour.
    property bool failure: false
    signal actionClicked()

    // A failure with an action takes the keyboard focus when nothing else holds it (typically
    // the list that the failed reload took away had it), so that Enter retries at once and a
    // screen reader reads the message with its button.
    Component.onCompleted: {
        if (!failure || actionText === "")
            return;
        const focused = Window.activeFocusItem;
        let free = !focused;
        for (let item = root; item && !free; item = item.parent)
            free = item === focused;
        if (free)
            action.forceActiveFocus(Qt.TabFocusReason);
    }

    contentHeight: Math.max(height, column.implicitHeight + 2 * padding)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ColumnLayout {
        id: column
        width: Math.min(root.width - 2 * root.padding, 560)
        x: (root.width - width) / 2
        y: Math.max(root.padding, (root.height - implicitHeight) / 2)
        spacing: 12

        Label {
            textFormat: Text.PlainText
            objectName: root.objectName + "Text"
            text: root.text
            color: root.failure ? Theme.error : Theme.onSurfaceVariant
            font.pixelSize: Theme.bodyLarge.pixelSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true

            Announcement {
                text: root.failure ? parent.text : ""
            }
        }
        FilledButton {
            id: action
            objectName: root.objectName + "Action"
            visible: root.actionText.length > 0
            text: root.actionText
            Layout.alignment: Qt.AlignHCenter
            onClicked: root.actionClicked()
        }
    }
}
