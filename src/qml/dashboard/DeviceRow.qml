import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brevant

// One device of the fleet list: name, assigned user, Android version, state and its action menu.
ListRow {
    id: root

    required property string deviceId
    required property string friendlyName
    required property bool assigned
    required property string assignment
    required property string androidVersion
    required property string deviceState

    signal opened()
    signal actionChosen(string code)

    objectName: "deviceRow_" + deviceId
    iconName: "phone"
    title: friendlyName
    onClicked: root.opened()

    subtitle: ColumnLayout {
        spacing: 2
        Label {
            text: root.assignment
            color: root.assigned ? Theme.onSurface : Theme.onSurfaceVariant
            font.italic: !root.assigned
            font.pixelSize: Theme.bodyMedium.pixelSize
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            visible: root.androidVersion.length > 0
            text: "Android " + root.androidVersion
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
            Layout.fillWidth: true
        }
    }

    trailing: RowLayout {
        spacing: 4
        Label {
            text: root.deviceState
            color: Theme.onSurfaceVariant
            font.pixelSize: 12
        }
        DeviceActionMenu {
            objectName: "actionMenu_" + root.deviceId
            onChosen: code => root.actionChosen(code)
        }
    }
}
