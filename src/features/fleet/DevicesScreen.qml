import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Fleet
import Brevant.Ui

// The fleet: a header with "Enroll device", the search field, and the list of devices with each
// device's action menu. The screen owns its controller; leaving the screen discards both.
// Keys: Ctrl+F goes to the search field (Down from there to the list), F5 loads the fleet again,
// Ctrl+A selects every device the search shows (outside the search field) and Escape clears
// the selection. While devices are selected the selection bar offers actions on all of them, each
// confirmed first; a run goes on in the window's runner when the screen is left.
FocusScope {
    id: root
    objectName: "devicesScreen"

    readonly property alias controller: controller

    DevicesController {
        id: controller
        onActionFinished: message => root.Window.window.showMessage(message)
    }

    FirstFrame {
        onDrawn: controller.requestLoad()
    }

    // The enrollment page with the fleet's size as it is now; once it has closed, the fleet is
    // loaded again so that a device enrolled meanwhile is listed.
    function _enroll() {
        const page = root.Window.window.openEnrollmentPage({ deviceCount: controller.deviceCount });
        if (page)
            page.closed.connect(() => {
                if (controller)
                    controller.requestLoad();
            });
    }

    // The device's control page as a full page; once it has closed, the rows pick up an
    // assignment changed there (the fleet itself is not fetched again).
    function _openControl(deviceId) {
        const page = root.Window.window.openDevicePage(deviceId);
        if (page)
            page.closed.connect(() => {
                if (controller)
                    controller.requestRefreshAssignments();
            });
    }

    // Whether the search field may take focus as it appears: nothing else has it yet (focus is
    // on the window or one of the screen's containers), or it was inside the screen and went
    // with the list that a reload took away.
    function _focusIsFree() {
        if (root.activeFocus)
            return true;
        const focused = root.Window.activeFocusItem;
        for (let item = root; item; item = item.parent) {
            if (item === focused)
                return true;
        }
        return !focused;
    }

    Shortcut {
        sequence: StandardKey.Find
        enabled: root.visible && searchLoader.item !== null
        onActivated: {
            searchLoader.item.forceActiveFocus(Qt.ShortcutFocusReason);
            searchLoader.item.selectAll();
        }
    }
    Shortcut {
        sequence: StandardKey.SelectAll
        enabled: root.visible && controller.status === ViewStatus.Ready
                 && controller.visibleCount > 0 && !controller.bulkRunning
        onActivated: controller.requestSelectAllVisible()
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.visible && controller.selectedCount > 0 && !controller.bulkRunning
        onActivated: controller.clearSelection()
    }
    Shortcut {
        sequence: "F5"
        enabled: root.visible && controller.status !== ViewStatus.Loading
        onActivated: controller.requestLoad()
    }

    // The device whose row a command was chosen on: the fleet loads again after the command, and
    // the new list puts the keyboard focus back on that device's row.
    property string _returnTo: ""

    // Puts the focus on the row of `_returnTo` in the list that the reload built, or on the
    // search field when that device is no longer listed.
    function _returnFocus() {
        const deviceId = _returnTo;
        _returnTo = "";
        const list = body.item;
        if (deviceId === "" || !list || list.objectName !== "deviceList")
            return;
        const row = list.model.rowOf(deviceId);
        if (row >= 0) {
            list.currentIndex = row;
            list.positionViewAtIndex(row, ListView.Contain);
            list.forceActiveFocus(Qt.TabFocusReason);
        } else if (searchLoader.item) {
            searchLoader.item.forceActiveFocus();
        }
    }

    function _action(deviceId, code, deviceName) {
        _returnTo = deviceId
        if (code === "WIPE") {
            wipeDialog.deviceId = deviceId
            wipeDialog.deviceName = deviceName
            wipeDialog.open()
            return
        }
        controller.requestAction(deviceId, code)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Devices"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.onSurface
                Layout.fillWidth: true
            }
            FilledButton {
                objectName: "enrollButton"
                text: "Enroll device"
                iconText: "plus"
                onClicked: root._enroll()
            }
        }

        // Created anew whenever the list is ready again; it starts with the query the controller
        // kept through the reload.
        Loader {
            id: searchLoader
            active: controller.status === ViewStatus.Ready && controller.deviceCount > 0
            visible: active
            Layout.fillWidth: true
            sourceComponent: AppTextField {
                objectName: "searchField"
                leadingIcon: "search"
                clearButton: true
                hint: "Search by device name or user…"
                text: controller.query
                onTextEdited: controller.setQuery(text)
                // Down goes on to the list of matches.
                Keys.onDownPressed: event => {
                    if (body.item && body.item.objectName === "deviceList")
                        body.item.forceActiveFocus(Qt.TabFocusReason);
                    else
                        event.accepted = false;
                }
                Component.onCompleted: {
                    if (root._returnTo === "" && root._focusIsFree())
                        forceActiveFocus();
                }
            }
        }

        // Kept in place whenever the list is shown: selecting a device never moves the list.
        SelectionBar {
            controller: controller
            Layout.fillWidth: true
            visible: (controller.status === ViewStatus.Ready && controller.deviceCount > 0)
                     || controller.bulkRunning || controller.bulkDone
            onConfirmRequested: code => {
                if (code === "WIPE")
                    bulkWipeDialog.open();
                else
                    bulkConfirmDialog.ask(code, DeviceCommandMenu.bulkEntries.find(e => e.code === code).label);
            }
            onDeviceOpened: deviceId => root._openControl(deviceId)
        }

        Loader {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                if (controller.status === ViewStatus.Error)
                    return errorBody
                if (controller.status !== ViewStatus.Ready)
                    return progressBody
                if (controller.deviceCount === 0)
                    return emptyBody
                if (controller.visibleCount === 0)
                    return noMatchBody
                return listBody
            }
        }
    }

    Component {
        id: progressBody
        Item {
            AppProgress {
                objectName: "devicesProgress"
                announcement: "Loading devices…"
                anchors.centerIn: parent
            }
        }
    }

    Component {
        id: errorBody
        CenteredMessage {
            objectName: "devicesError"
            failure: true
            text: "Failed to load devices: " + controller.error
            actionText: "Retry"
            onActionClicked: controller.requestLoad()
        }
    }

    Component {
        id: emptyBody
        CenteredMessage {
            objectName: "devicesEmpty"
            text: "No devices enrolled yet. Tap “Enroll device”."
        }
    }

    Component {
        id: noMatchBody
        CenteredMessage {
            objectName: "devicesNoMatch"
            text: "No devices match “" + controller.query + "”."
        }
    }

    Component {
        id: listBody
        PullToRefreshList {
            objectName: "deviceList"
            Accessible.name: "Devices"
            model: controller.visibleDevices
            onRefreshRequested: controller.requestLoad()
            // Once the list and the search field are both in place.
            Component.onCompleted: if (root._returnTo !== "") Qt.callLater(root._returnFocus)
            delegate: DeviceRow {
                required property int index
                width: ListView.view.width
                selecting: controller.selectedCount > 0
                onClicked: root._openControl(deviceId)
                onActionChosen: code => root._action(deviceId, code, friendlyName)
                onSelectToggled: on => controller.setSelected(index, on)
                onSelectAllRequested: controller.requestSelectAllVisible()
            }
        }
    }

    AppDialog {
        id: wipeDialog
        objectName: "wipeDialog"
        property string deviceId
        property string deviceName
        // The device by name and ID, so that no one wipes the wrong one of two alike.
        title: "Wipe " + (deviceName !== "" && deviceName !== deviceId
                          ? deviceName + " (" + deviceId + ")" : deviceId) + "?"
        text: "This factory-resets the device and removes it from management. This cannot be undone."
        rejectText: "Cancel"
        acceptText: "Wipe"
        danger: true
        acceptFilled: true
        // Any way out other than "Wipe" sends nothing: Cancel, Escape or a click beside it.
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        property bool _sent: false
        onAboutToShow: _sent = false
        onAccepted: {
            _sent = true;
            controller.requestAction(deviceId, "WIPE");
        }
        // Nothing sent: nothing reloads either, so the focus goes back to the row now. Qt would
        // hand it to the row's menu, closed by then, and the keyboard would reach nothing.
        onClosed: if (!_sent) Qt.callLater(root._returnFocus)
    }

    BulkWipeDialog {
        id: bulkWipeDialog
        controller: controller
    }

    BulkConfirmDialog {
        id: bulkConfirmDialog
        controller: controller
    }
}
