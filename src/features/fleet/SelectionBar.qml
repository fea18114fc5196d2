import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Fleet
import Brevant.Ui

// Above the fleet list whenever the list is shown, so that the list never moves when devices are
// selected. Three faces:
// - the selection: "{n} selected" in a width kept for the largest count, the actions of the
//   device menu (the wipe as "Wipe…"), "Clear", and at the end "Select all {m} matching" while
//   the search shows more; a button never moves when another one comes or goes, and the actions
//   wait for a selection. Every action asks first (`confirmRequested`);
// - a run: "Locking 37 of 120…", a bar, and "Cancel" (stops sending; what is on the way ends);
// - its summary: "LOCK sent to 118 of 120 devices.", the failed devices by name and ID with
//   their failures (a row opens its device), "Copy IDs", "Send to the {n} not sent" after a
//   cancel, "Retry failed" and "Close".
// The run belongs to the window's runner: leaving the screen does not stop it, and its summary
// is here on return.
Rectangle {
    id: root
    objectName: "selectionBar"

    required property DevicesController controller

    // An action on the selected devices was chosen: the screen asks before anything is sent.
    signal confirmRequested(string code)
    // A failed device of the summary was chosen.
    signal deviceOpened(string deviceId)

    readonly property bool _running: controller.bulkRunning
    readonly property bool _done: controller.bulkDone
    readonly property bool _selecting: controller.selectedCount > 0

    radius: Theme.radiusCard
    color: Theme.surfaceContainerHigh
    border.width: Theme.dark ? 1 : 0
    border.color: Theme.outlineVariant
    implicitHeight: column.implicitHeight + 16

    TextMetrics {
        id: widestCount
        font: Theme.titleSmall
        text: Math.max(root.controller.deviceCount, 1) + " selected"
    }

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
                width: Math.ceil(widestCount.advanceWidth) + rightPadding
                height: 40
                verticalAlignment: Text.AlignVCenter
                rightPadding: 8
                textFormat: Text.PlainText
                text: root.controller.selectedCount + " selected"
                font: Theme.titleSmall
                color: root._selecting ? Theme.onSurface : Theme.onSurfaceVariant
            }
            Repeater {
                model: DeviceCommandMenu.bulkEntries
                delegate: FlatButton {
                    required property var modelData
                    objectName: "bulk_" + modelData.code
                    text: modelData.label
                    danger: modelData.code === "WIPE"
                    enabled: root._selecting
                    onClicked: root.confirmRequested(modelData.code)
                }
            }
            FlatButton {
                objectName: "clearSelection"
                text: "Clear"
                enabled: root._selecting
                onClicked: root.controller.clearSelection()
            }
            // Last, and its place kept when it goes: nothing moves, and the bar keeps its height
            // in a window narrow enough to wrap it.
            Item {
                width: selectAll.implicitWidth
                height: selectAll.implicitHeight
                FlatButton {
                    id: selectAll
                    objectName: "selectAllMatching"
                    visible: !root.controller.allVisibleSelected
                    // Before anything is selected the keyboard goes from the search field
                    // straight to the list (Ctrl+A there selects every match).
                    activeFocusOnTab: root._selecting
                    text: "Select all " + root.controller.visibleCount + " matching"
                    onClicked: root.controller.requestSelectAllVisible()
                }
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
                textFormat: Text.PlainText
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
        Flow {
            visible: root._done
            Layout.fillWidth: true
            spacing: 4

            TextMetrics {
                id: summaryWidth
                font: Theme.titleSmall
                text: summary.text
            }
            Text {
                id: summary
                objectName: "bulkSummary"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                width: Math.min(Math.ceil(summaryWidth.advanceWidth) + rightPadding + 1,
                                parent.width)
                height: Math.max(40, implicitHeight)
                verticalAlignment: Text.AlignVCenter
                rightPadding: 8
                textFormat: Text.PlainText
                text: root.controller.bulkSummary
                      + (root.controller.bulkNote !== "" ? "  " + root.controller.bulkNote : "")
                font: Theme.titleSmall
                color: Theme.onSurface
                wrapMode: Text.Wrap
            }
            FlatButton {
                objectName: "bulkSendNotSent"
                visible: root.controller.bulkNotSentCount > 0
                text: "Send to the " + root.controller.bulkNotSentCount + " not sent"
                onClicked: root.controller.sendToNotSent()
            }
            FlatButton {
                objectName: "bulkRetry"
                visible: root.controller.bulkFailedCount > 0
                text: "Retry failed"
                onClicked: root.controller.retryFailed()
            }
            FlatButton {
                objectName: "bulkCopyIds"
                visible: root.controller.bulkFailedCount > 0
                text: "Copy IDs"
                onClicked: root.controller.runner.copyFailedIds()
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
            delegate: Item {
                id: failureRow
                required property string deviceId
                required property string name
                required property string failure
                objectName: "bulkFailure_" + deviceId
                width: ListView.view.width
                implicitHeight: 32
                Accessible.role: Accessible.Button
                Accessible.name: (name !== "" ? name + ", " : "") + deviceId + ": " + failure

                MouseArea {
                    id: failureArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.deviceOpened(failureRow.deviceId)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusRow
                    color: Theme.onSurface
                    opacity: failureArea.containsMouse ? 0.08 : 0
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    spacing: 12
                    Text {
                        objectName: "failureName"
                        visible: text !== ""
                        textFormat: Text.PlainText
                        text: failureRow.name
                        font: Theme.bodyMedium
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        Layout.preferredWidth: Math.min(implicitWidth, 200)
                    }
                    Text {
                        objectName: "failureId"
                        textFormat: Text.PlainText
                        text: failureRow.deviceId
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideMiddle
                        Layout.preferredWidth: Math.min(implicitWidth, 200)
                    }
                    Text {
                        objectName: "failureText"
                        textFormat: Text.PlainText
                        text: failureRow.failure
                        font: Theme.bodyMedium
                        color: Theme.error
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
