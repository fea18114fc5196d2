import QtQuick
import QtQuick.Controls.Basic
import Brevant.Device
import Brevant.Ui

// The History tab of the device page: what the panel sent to this device (commands, wipes,
// policies, assignments), newest first, each with its outcome; built as the list scrolls.
Item {
    id: root
    objectName: "deviceHistoryView"

    required property DeviceHistoryController controller

    readonly property Item list: bodyLoader.item

    Loader {
        id: bodyLoader
        anchors.fill: parent
        sourceComponent: {
            if (root.controller.status === ViewStatus.Error)
                return errorBody;
            if (root.controller.status !== ViewStatus.Ready)
                return progressBody;
            if (root.controller.count === 0)
                return emptyBody;
            return listBody;
        }
    }

    Component {
        id: progressBody
        Item {
            AppProgress {
                objectName: "deviceHistoryProgress"
                announcement: "Loading the history…"
                anchors.centerIn: parent
            }
        }
    }

    Component {
        id: errorBody
        CenteredMessage {
            objectName: "deviceHistoryError"
            failure: true
            text: "Failed to load the history: " + root.controller.error
            actionText: "Retry"
            onActionClicked: root.controller.requestLoad()
        }
    }

    Component {
        id: emptyBody
        CenteredMessage {
            objectName: "deviceHistoryEmpty"
            text: "Nothing sent to this device yet."
        }
    }

    Component {
        id: listBody
        HistoryList {
            objectName: "deviceHistoryList"
            columnWidth: Math.min(width - 32, 760)
            Accessible.name: "History"
            topMargin: 12
            bottomMargin: 12
            model: root.controller.rows
            showDevice: false
            opensDevices: false
        }
    }
}
