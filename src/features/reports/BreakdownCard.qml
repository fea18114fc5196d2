import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Reports
import Brevant.Ui

// A breakdown of the fleet: the title, then one line per row with the label (150 pixels, cut
// with an ellipsis), a bar filled to the row's share of the fleet and the count. Not shown at
// all when it has no rows.
//
// A breakdown can have thousands of rows (one per model of a varied fleet). Up to `eagerRows`
// are all built; beyond that only the rows in and near the part of the card that is on screen
// (`viewTop` to `viewBottom`, in the card's coordinates, given by the view that scrolls it) are,
// and they follow as it scrolls.
AppCard {
    id: root

    required property string title
    // A BreakdownModel.
    required property var rows

    // The largest count any row can show (the fleet's size): the counts' column is as wide as it,
    // so that every bar of every card ends at the same place.
    property int widestCount: 0

    // The part of the card on screen, in its own coordinates.
    property real viewTop: 0
    property real viewBottom: height

    readonly property int eagerRows: 100
    readonly property int _count: rows ? rows.count : 0
    readonly property real _rowHeight: Math.ceil(labelMetrics.height)
    readonly property real _pitch: _rowHeight + column.spacing
    readonly property real _rowsHeight: _count > 0 ? _count * _pitch - column.spacing : 0
    // The stretch of the rows that is on screen, in the rows' coordinates (all of them when
    // there are few).
    readonly property real _shownTop: _count <= eagerRows
                                      ? 0 : Math.max(0, Math.min(_rowsHeight, viewTop - rowsArea.y))
    readonly property real _shownBottom: _count <= eagerRows
                                         ? _rowsHeight
                                         : Math.max(_shownTop,
                                                    Math.min(_rowsHeight, viewBottom - rowsArea.y))

    visible: _count > 0

    TextMetrics {
        id: countMetrics
        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodyMedium.pixelSize
        font.weight: Font.DemiBold
        text: String(root.widestCount)
    }
    FontMetrics {
        id: labelMetrics
        font: Theme.bodyMedium
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 10

        Text {
            textFormat: Text.PlainText
            objectName: root.objectName + "Title"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: root.title
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.bold: true
            color: Theme.onSurface
            Layout.bottomMargin: 2
        }

        Item {
            id: rowsArea
            Layout.fillWidth: true
            implicitHeight: root._rowsHeight

            // A list as tall as the stretch on screen, kept over it and scrolled with it: it
            // builds the rows there and a few more, and reuses them as the stretch moves.
            ListView {
                id: rowsView
                objectName: root.objectName + "Rows"
                y: root._shownTop
                width: parent.width
                height: root._shownBottom - root._shownTop
                contentY: originY + root._shownTop
                interactive: false
                reuseItems: true
                cacheBuffer: 300
                spacing: column.spacing
                model: root.rows
                delegate: RowLayout {
                    id: row
                    required property int index
                    required property string label
                    required property int count
                    required property real fraction

                    objectName: root.objectName + "Row" + index
                    Accessible.role: Accessible.StaticText
                    Accessible.name: label + ": " + count
                    width: rowsView.width
                    height: root._rowHeight
                    spacing: 0

                    Text {
                        textFormat: Text.PlainText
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
}
