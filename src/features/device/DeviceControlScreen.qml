import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Device
import Brevant.Ui

// The page on which the administrator edits one device's policy, applies it to the device and
// assigns a user to the device (the "Policy" tab), and reads what the device reports of itself
// (the "Details" tab), and lists what the panel sent to it (the "History" tab). It owns its
// controllers: the policy loads once the page has been drawn, the details when their tab is first
// shown, the history whenever its tab is shown; all are released with the page, and edits that
// were not applied are discarded with it.
AppPage {
    id: root

    required property string deviceId

    readonly property alias controller: controller
    readonly property alias detailsController: detailsController
    readonly property alias historyController: historyController
    // 0: Policy, 1: Details, 2: History.
    property alias currentTab: tabBar.currentIndex
    // Set once the page is on its way out: a save that ends after that shows nothing.
    property bool _closing: false

    // Emitted when the page has left the page stack.
    signal closed

    objectName: "deviceControlScreen"
    title: "Control · " + deviceId
    showBack: true
    scrolled: {
        const body = currentTab === 0 ? bodyLoader.item
                                      : currentTab === 1 ? detailsView.list : historyView.list;
        return body !== null && body.contentY !== undefined && body.contentY > 0;
    }

    onBack: {
        root._closing = true;
        const window = root.Window.window;
        if (window && window.closePage)
            window.closePage(root);
    }
    StackView.onRemoved: root.closed()

    trailing: [
        FilledButton {
            objectName: "applyButton"
            visible: controller.status === ViewStatus.Ready && root.currentTab === 0
            text: "Apply"
            iconText: "save"
            busy: controller.saving
            busyKeepsLabel: true
            onClicked: controller.requestSave()
        },
        IconButton {
            objectName: "detailsRefresh"
            visible: root.currentTab === 1
            iconName: "refresh"
            tip: "Refresh"
            enabled: detailsController.status !== ViewStatus.Loading
            onClicked: detailsController.requestLoad()
        }
    ]

    DeviceControlController {
        id: controller
        deviceId: root.deviceId
        onSaveFinished: failure => {
            if (!root._closing)
                snackbar.show(failure !== "" ? failure : "Policy applied to device.");
        }
    }

    DeviceDetailsController {
        id: detailsController
        deviceId: root.deviceId
    }

    DeviceHistoryController {
        id: historyController
        deviceId: root.deviceId
    }

    FirstFrame {
        onDrawn: {
            if (!root._closing)
                controller.requestLoad();
        }
    }

    AppTabBar {
        id: tabBar
        objectName: "deviceTabs"
        anchors.left: parent.left
        anchors.right: parent.right
        tabs: ["Policy", "Details", "History"]
        // The details are read when their tab is first shown, not with the page; the history
        // each time its tab is shown, so that what was just applied is there.
        onCurrentIndexChanged: {
            if (currentIndex === 1 && detailsController.status === ViewStatus.Idle)
                detailsController.requestLoad();
            if (currentIndex === 2)
                historyController.requestLoad();
        }
    }

    Loader {
        id: bodyLoader
        anchors.top: tabBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.currentTab === 0
        sourceComponent: {
            if (controller.status === ViewStatus.Error)
                return errorBody;
            if (controller.status !== ViewStatus.Ready)
                return progressBody;
            return editorBody;
        }
    }

    Component {
        id: progressBody
        Item {
            AppProgress {
                objectName: "controlProgress"
                announcement: "Loading the policy…"
                anchors.centerIn: parent
            }
        }
    }

    Component {
        id: errorBody
        CenteredMessage {
            objectName: "controlError"
            failure: true
            text: "Failed to load: " + controller.error
            actionText: "Retry"
            onActionClicked: controller.requestLoad()
        }
    }

    Component {
        id: editorBody
        Flickable {
            id: flickable
            objectName: "policyList"
            contentWidth: width
            contentHeight: column.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                width: Math.min(flickable.width - 32, 760)
                x: (flickable.width - width) / 2
                y: 8
                spacing: 0

                AssignmentCard {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    assigned: controller.assigned
                    userName: controller.userName
                    userEmail: controller.userEmail
                    onClicked: assignDialog.open()
                }

                Repeater {
                    model: controller.rows
                    delegate: PolicyRow {
                        Layout.fillWidth: true
                        controller: root.controller
                    }
                }
            }
        }
    }

    DeviceDetailsView {
        id: detailsView
        anchors.top: tabBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.currentTab === 1
        controller: detailsController
    }

    DeviceHistoryView {
        id: historyView
        anchors.top: tabBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.currentTab === 2
        controller: historyController
    }

    AssignUserDialog {
        id: assignDialog
        userName: controller.userName
        userEmail: controller.userEmail
        onSaveRequested: (name, email) => controller.requestAssignUser(name, email)
    }

    Snackbar {
        id: snackbar
        objectName: "controlSnackbar"
    }
}
