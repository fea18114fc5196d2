import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Fleet
import Brevant.Ui

// Above the fleet list while devices are selected or a run over them is shown. Three faces:
// - the selection: "{n} selected", "Select all {m} matching" while the search shows more, the
//   actions of the device menu (the wipe as "Wipe…") and "Clear";
// - a run: "Locking 37 of 120…", a bar, and "Cancel" (stops sending; what is on the way ends);
// - its summary: "LOCK sent to 118 of 120 devices.", the failed devices with their failures,
//   "Retry failed" and "Close".
Rectangle {
    id: root
    objectName: "selectionBar"

    required property DevicesController controller

    signal wipeRequested()

    readonly property bool _running: controller.bulkRunning
    readonly property bool _done: controller.bulkDone

    visible: controller.selectedCount > 0 || _running || _done
    radius: Theme.radiusCard
    color: Theme.surfaceContainerHigh
    border.width: Theme.dark ? 1 : 0
    border.color: Theme.outlineVariant
    implicitHeight: column.implicitHeight + 16

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: 16
        spacing: 4

        // The selection and its actions; wraps in a narrow window.
        Flow {
            objectName: "selectionActions"
            visible: !root._running && !root._done
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "selectedCount"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                height: 40
                verticalAlignment: Text.AlignVCenter
                rightPadding: 8
                text: root.controller.selectedCount + " selected"
                font: Theme.titleSmall
                color: Theme.onSurface
            }
            FlatButton {
                objectName: "selectAllMatching"
                visible: !root.controller.allVisibleSelected
                text: "Select all " + root.controller.visibleCount + " matching"
                onClicked: root.controller.requestSelectAllVisible()
            }
            Repeater {
                model: DeviceCommandMenu.bulkEntries
                delegate: FlatButton {
                    required property var modelData
                    objectName: "bulk_" + modelData.code
                    text: modelData.label
                    danger: modelData.code === "WIPE"
                    onClicked: {
                        if (modelData.code === "WIPE")
                            root.wipeRequested();
                        else
                            root.controller.requestBulkAction(modelData.code);
                    }
                }
            }
            FlatButton {
                objectName: "clearSelection"
                text: "Clear"
                onClicked: root.controller.clearSelection()
            }
        }

        // A run: what is being sent, how far, and the way to stop it.
        RowLayout {
            visible: root._running
            Layout.fillWidth: true
            spacing: 12

            Text {
                objectName: "bulkProgress"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: root.controller.bulkProgressText
                font: Theme.titleSmall
                color: Theme.onSurface
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: 4
                radius: 2
                color: Theme.alpha(Theme.primary, 0.2)
                Accessible.role: Accessible.ProgressBar
                Accessible.name: root.controller.bulkProgressText

                Rectangle {
                    height: parent.height
                    radius: 2
                    color: Theme.primary
                    width: root.controller.bulkTotal > 0
                           ? parent.width * root.controller.bulkFinished / root.controller.bulkTotal
                           : 0
                }
            }
            FlatButton {
                objectName: "bulkCancel"
                text: "Cancel"
                onClicked: root.controller.cancelBulk()
            }
        }

        // The summary, then the failed devices.
        RowLayout {
            visible: root._done
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "bulkSummary"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Layout.fillWidth: true
                text: root.controller.bulkSummary
                      + (root.controller.bulkNote !== "" ? "  " + root.controller.bulkNote : "")
                font: Theme.titleSmall
                color: Theme.onSurface
                wrapMode: Text.Wrap
            }
            FlatButton {
                objectName: "bulkRetry"
                visible: root.controller.bulkFailedCount > 0
                text: "Retry failed"
                onClicked: root.controller.retryFailed()
            }
            FlatButton {
                objectName: "bulkClose"
                text: "Close"
                onClicked: root.controller.dismissBulkSummary()
            }
        }
        ListView {
            objectName: "bulkFailures"
            visible: root._done && root.controller.bulkFailedCount > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 160)
            Layout.bottomMargin: 4
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.controller.bulkFailures
            Accessible.name: "Failed devices"
            ScrollBar.vertical: ScrollBar {}
            delegate: RowLayout {
                required property string deviceId
                required property string name
                required property string failure
                width: ListView.view.width
                spacing: 12
                Text {
                    text: name
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.preferredWidth: Math.min(implicitWidth, 220)
                }
                Text {
                    text: failure
                    font: Theme.bodyMedium
                    color: Theme.error
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
