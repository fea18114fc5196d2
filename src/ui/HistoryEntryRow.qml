import QtQuick
import QtQuick.Layouts
import Brevant.Ui

// One entry of the history: the action and its details with the outcome at the end ("sent", or
// the failure's text in the error colour), and below them when, on which device, by whom and
// from where. Made by the thousand as a list scrolls, so it holds plain texts only.
Item {
    id: root

    // The roles of a history model (HistoryRows), taken by name.
    required property string time
    required property string actionLabel
    required property string details
    required property string deviceId
    required property string user
    required property string origin
    required property string outcome
    required property bool failed
    required property int index
    // The device page leaves the device out: it is the page's own.
    property bool showDevice: true
    // Whether it is its list's current entry while the list has the keyboard focus (the ring).
    property bool current: false
    // The entry as one line, as "Copy" puts it on the clipboard: the device is always in it.
    readonly property string copyText: [time, details !== "" ? actionLabel + " · " + details
                                                               : actionLabel,
                                        deviceId, outcome, user, origin]
                                       .filter(part => part !== "").join(" · ")

    implicitHeight: column.implicitHeight + 20
    Accessible.role: Accessible.ListItem
    Accessible.name: actionLabel + (details !== "" ? " " + details : "")
                     + (showDevice && deviceId !== "" ? " on " + deviceId : "") + ", " + outcome
                     + ", " + time

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                textFormat: Text.PlainText
                objectName: "historyAction"
                Layout.fillWidth: true
                text: root.details !== "" ? root.actionLabel + " · " + root.details
                                          : root.actionLabel
                font: Theme.bodyLarge
                color: Theme.onSurface
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                objectName: "historyOutcome"
                Layout.maximumWidth: root.width * 0.45
                text: root.outcome
                font: Theme.labelLarge
                color: root.failed ? Theme.error : Theme.onSurfaceVariant
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignRight
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "historyMeta"
            Layout.fillWidth: true
            text: [root.time, root.showDevice ? root.deviceId : "", root.user, root.origin]
                      .filter(part => part !== "").join(" · ")
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
        }
    }

    FocusRing {
        shown: root.current
    }

    AppDivider {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
