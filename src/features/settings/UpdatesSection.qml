import QtQuick
import QtQuick.Layouts
import Brevant.Settings
import Brevant.Ui

// The updates block of the settings screen: the panel's version, the self-update's message and
// the manual check, following UpdateController as it runs.
ColumnLayout {
    id: root
    objectName: "updatesSection"

    readonly property bool _checking: UpdateController.phase === UpdateController.Checking

    spacing: 8

    Text {
        text: "Updates"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.family: Theme.titleMedium.family
        font.pixelSize: Theme.titleMedium.pixelSize
        font.bold: true
        color: Theme.onSurface
    }
    Text {
        textFormat: Text.PlainText
        objectName: "updatesVersion"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: UpdateController.versionText
        font: Theme.bodyMedium
        color: Theme.onSurface
    }
    Text {
        objectName: "updatesUnsigned"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        visible: UpdateController.installsUnsigned
        text: "This build installs unsigned updates."
        font: Theme.bodySmall
        color: Theme.error
    }
    Text {
        textFormat: Text.PlainText
        objectName: "updatesMessage"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        visible: UpdateController.message !== ""
        text: UpdateController.message
        wrapMode: Text.Wrap
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
    }
    OutlinedButton {
        id: button
        objectName: "checkForUpdates"
        Layout.topMargin: 4
        text: root._checking ? "Checking…" : "Check for updates"
        enabled: !UpdateController.busy
        onClicked: UpdateController.checkForUpdates()

        contentItem: Row {
            spacing: 8

            AppProgress {
                objectName: "checkingSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: root._checking
                size: 16
                strokeWidth: 2
                color: button._accent
            }
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: !root._checking
                name: "systemUpdate"
                size: 18
                color: button._content
            }
            Text {
                objectName: "checkForUpdatesLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                color: button._content
            }
        }
    }
}
