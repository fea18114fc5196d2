import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Reports
import Brevant.Ui

// A breakdown of the fleet: the title, then one line per row with the label (150 pixels, cut
// with an ellipsis), a bar filled to the row's share of the fleet and the count. Not shown at
// all when it has no rows.
AppCard {
    id: root

    required property string title
    // Rows with the roles label, count and fraction.
    required property var rows

    // The largest count any row can show (the fleet's size): the counts' column is as wide as it,
    // so that every bar of every card ends at the same place.
    property int widestCount: 0

    visible: repeater.count > 0

    TextMetrics {
        id: countMetrics
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodyMedium.pixelSize
        font.weight: Font.DemiBold
        text: String(root.widestCount)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Text {
            objectName: root.objectName + "Title"
            text: root.title
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
            color: Theme.onSurface
            Layout.bottomMargin: 2
        }

        Repeater {
            id: repeater
            model: root.rows
            delegate: RowLayout {
                id: row
                required property int index
                required property string label
                required property int count
                required property real fraction

                objectName: root.objectName + "Row" + index
                spacing: 0
                Layout.fillWidth: true

                Text {
                    objectName: row.objectName + "Label"
                    text: row.label
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.preferredWidth: 150
                    Layout.maximumWidth: 150
                }
                Rectangle {
                    objectName: row.objectName + "Track"
                    Layout.fillWidth: true
                    implicitHeight: 10
                    radius: 4
                    color: Theme.surfaceContainerHighest
                    border.width: Theme.dark ? 0 : 1
                    border.color: Theme.outlineVariant

                    Rectangle {
                        objectName: row.objectName + "Bar"
                        width: parent.width * Math.max(0, Math.min(1, row.fraction))
                        height: parent.height
                        radius: 4
                        color: Theme.primary
                    }
                }
                Text {
                    objectName: row.objectName + "Count"
                    text: row.count
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.bodyMedium.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.onSurface
                    horizontalAlignment: Text.AlignRight
                    Layout.leftMargin: 12
                    Layout.preferredWidth: Math.max(implicitWidth, Math.ceil(countMetrics.width))
                }
            }
        }
    }
}
