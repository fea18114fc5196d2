import QtQuick
import QtQuick.Controls.Basic
import Brevant.Shell
import Brevant.Ui

// The title bar's appearance menu: its icon shows the current mode, its menu offers the three
// modes with the current one checked. Choosing one hands it to ThemeController, which changes
// nothing when it is already the current mode.
IconButton {
    id: root
    objectName: "appearanceButton"
    tip: "Appearance"
    iconName: _modes[ThemeController.mode].icon

    readonly property var _modes: [
        { label: "System", mode: ThemeController.System, icon: "brightnessAuto" },
        { label: "Light", mode: ThemeController.Light, icon: "lightMode" },
        { label: "Dark", mode: ThemeController.Dark, icon: "darkMode" }
    ]

    onClicked: menu.open()

    AppMenu {
        id: menu
        objectName: "appearanceMenu"
        title: "Appearance"
        y: root.height
        x: root.width - width

        Instantiator {
            model: root._modes
            delegate: AppMenuItem {
                required property var modelData
                objectName: "appearance_" + modelData.label
                text: modelData.label
                checkable: true
                checked: ThemeController.mode === modelData.mode
                implicitHeight: 48
                // A click toggles `checked` on its own; put it back to the controller's mode.
                onTriggered: {
                    ThemeController.setMode(modelData.mode)
                    checked = Qt.binding(() => ThemeController.mode === modelData.mode)
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
