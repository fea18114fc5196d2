import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Brevant.History
import Brevant.Ui

// The dashboard's History destination: everything the panel sent (commands, wipes, policies,
// enrollment tokens, assignments, update installs), newest first, narrowed by a text and an
// action, and exported to CSV. The entries are the rows of one list, read a page at a time and
// built as they scroll into view. The screen owns its controller, which loads once the screen
// has been drawn; leaving the screen discards both.
Item {
    id: root
    objectName: "historyScreen"

    readonly property alias controller: controller

    HistoryController {
        id: controller
        onExportFinished: message => snackbar.show(message)
    }

    FirstFrame {
        onDrawn: controller.requestLoad()
    }

    Shortcut {
        sequence: "F5"
        enabled: root.visible && controller.status !== ViewStatus.Loading
        onActivated: controller.requestLoad()
    }

    // Qt's own dialog where the platform has none. It starts in the user's Documents folder; its
    // choice comes back as a URL or a plain path, and the controller tells any refusal.
    FileDialog {
        id: exportDialog
        objectName: "historyExportDialog"
        title: "Export the history"
        fileMode: FileDialog.SaveFile
        nameFilters: ["CSV files (*.csv)"]
        defaultSuffix: "csv"
        acceptLabel: "Export"
        currentFolder: controller.exportFolder
        onAccepted: controller.requestExport(selectedFile.toString())
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "History"
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Text {
                objectName: "historyCount"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.alignment: Qt.AlignBaseline
                textFormat: Text.PlainText
                text: controller.status === ViewStatus.Ready ? controller.totalText : ""
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
            OutlinedButton {
                objectName: "historyExport"
                text: "Export CSV…"
                busy: controller.exporting
                busyKeepsLabel: true
                enabled: controller.status === ViewStatus.Ready && controller.count > 0
                onClicked: exportDialog.open()
            }
            IconButton {
                objectName: "historyRefresh"
                iconName: "refresh"
                tip: "Refresh"
                enabled: controller.status !== ViewStatus.Loading
                onClicked: controller.requestLoad()
            }
        }

        // The filters wrap below each other in a narrow window.
        Flow {
            Layout.fillWidth: true
            spacing: 12

            AppTextField {
                objectName: "historyFilter"
                width: Math.min(420, parent.width)
                leadingIcon: "search"
                clearButton: true
                hint: "Filter the history…"
                text: controller.filterText
                onTextEdited: controller.setFilterText(text)
            }
            AppDropDown {
                objectName: "historyActionFilter"
                width: Math.min(240, parent.width)
                label: "Action"
                model: ["All actions"].concat(controller.actionLabels)
                currentIndex: controller.action === "" ? 0
                                                       : controller.actions.indexOf(controller.action) + 1
                onActivated: index => controller.setAction(index === 0 ? ""
                                                                       : controller.actions[index - 1])
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                if (controller.status === ViewStatus.Error)
                    return errorBody;
                if (controller.status !== ViewStatus.Ready)
                    return progressBody;
                if (controller.count === 0)
                    return emptyBody;
                return listBody;
            }
        }
    }

    Component {
        id: progressBody
        Item {
            AppProgress {
                objectName: "historyProgress"
                announcement: "Loading the history…"
                anchors.centerIn: parent
            }
        }
    }

    Component {
        id: errorBody
        CenteredMessage {
            objectName: "historyError"
            padding: 48
            failure: true
            text: "Failed to load the history: " + controller.error
            actionText: "Retry"
            onActionClicked: controller.requestLoad()
        }
    }

    Component {
        id: emptyBody
        CenteredMessage {
            objectName: "historyEmpty"
            padding: 48
            text: controller.filtered
                  ? "No entry matches the filter."
                  : "Nothing sent yet — commands, wipes, policies, enrollment tokens, assignments "
                    + "and updates are recorded here."
        }
    }

    Component {
        id: listBody
        AppCard {
            padding: 0
            HistoryList {
                objectName: "historyList"
                anchors.fill: parent
                Accessible.name: "History"
                model: controller.rows
                onOpenDevice: deviceId => root.Window.window.openDevicePage(deviceId)
            }
        }
    }

    Snackbar {
        id: snackbar
        objectName: "historySnackbar"
    }
}
