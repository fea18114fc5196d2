import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Settings
import Brevant.Ui

// The settings destination: the machine the panel runs on, the self-update's block and the note
// that backups are not offered yet. The machine lines are read each time the screen is built.
Flickable {
    id: root
    objectName: "settingsScreen"

    readonly property var _machine: Machine.current()

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    // Headings and lines are facts assistive technology reads, each by its text.
    component Heading: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.family: Theme.titleMedium.family
        font.pixelSize: Theme.titleMedium.pixelSize
        font.bold: true
        color: Theme.onSurface
    }
    component Line: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font: Theme.bodyMedium
        color: Theme.onSurface
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 8

        Heading {
            text: "Machine"
        }
        Line {
            objectName: "machineHostname"
            text: "Hostname: " + root._machine.hostname
        }
        Line {
            objectName: "machineOs"
            text: "OS: " + root._machine.os
        }
        Item {
            implicitHeight: 24 - 2 * column.spacing
        }
        UpdatesSection {
            Layout.fillWidth: true
        }
        Item {
            implicitHeight: 24 - 2 * column.spacing
        }
        Heading {
            text: "Backups"
        }
        Line {
            objectName: "backupsNote"
            text: "One-click backup/restore — not available yet."
        }
    }
}
