import QtQuick
import QtQuick.Controls.Basic
import Brevant.Fleet
import Brevant.Ui

// The "more" button of a device row and its menu of commands.
IconButton {
    id: root
    iconName: "more"
    tip: "Actions"
    color: Theme.onSurfaceVariant

    signal chosen(string code)

    readonly property var actions: DeviceCommandMenu.entries

    // The row's list is the Tab stop, not each row's button.
    focusPolicy: Qt.NoFocus

    // Opens the menu with its first entry current, for the arrow keys, Enter and Escape.
    function openFromKeyboard() {
        menu.open();
        menu.currentIndex = 0;
    }

    onClicked: menu.open()

    AppMenu {
        id: menu
        objectName: "deviceMenu"
        title: root.Accessible.name
        y: root.height
        Instantiator {
            model: root.actions
            delegate: AppMenuItem {
                required property var modelData
                objectName: "action_" + modelData.code
                text: modelData.label
                onTriggered: root.chosen(modelData.code)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
