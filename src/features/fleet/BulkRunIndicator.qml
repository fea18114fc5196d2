import QtQuick
import QtQuick.Layouts
import Brevant.Fleet
import Brevant.Ui

// The window's run over many devices, compact, for every title bar: while it sends, a ring that
// fills and "Locking 37 of 120…"; once it has ended, its summary until the fleet screen's summary
// is closed. Nothing otherwise.
Rectangle {
    id: root
    objectName: "bulkRunIndicator"

    readonly property bool _running: BulkRunner.running

    visible: BulkRunner.running || BulkRunner.done
    implicitWidth: visible ? row.implicitWidth + 24 : 0
    implicitHeight: 32
    radius: height / 2
    color: Theme.secondaryContainer
    Accessible.role: Accessible.ProgressBar
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8

        AppProgress {
            objectName: "bulkRunRing"
            visible: root._running
            size: 18
            indeterminate: false
            value: BulkRunner.total > 0 ? BulkRunner.finished / BulkRunner.total : 0
            Layout.alignment: Qt.AlignVCenter
        }
        AppIcon {
            visible: !root._running
            name: BulkRunner.failedCount > 0 ? "error" : "check"
            size: 18
            color: BulkRunner.failedCount > 0 ? Theme.error : Theme.onSecondaryContainer
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            id: label
            objectName: "bulkRunText"
            textFormat: Text.PlainText
            text: root._running ? BulkRunner.progressText : BulkRunner.summary
            font: Theme.labelLarge
            color: Theme.onSecondaryContainer
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
