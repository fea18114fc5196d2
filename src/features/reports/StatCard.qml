import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Reports
import Brevant.Ui

// One summary figure of the reports: an icon in the card's colour, the figure in large bold type
// and its label in small grey type; 180 pixels wide.
AppCard {
    id: root

    required property string label
    required property int figure
    required property string iconName
    required property color accent

    width: 180

    // One fact for assistive technology (on the card itself, a Pane, Qt 6.4 would replace the
    // role).
    ColumnLayout {
        anchors.fill: parent
        spacing: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: root.label + ": " + root.figure

        AppIcon {
            objectName: root.objectName + "Icon"
            name: root.iconName
            size: 32
            color: root.accent
        }
        Text {
            objectName: root.objectName + "Figure"
            text: root.figure
            font.family: Theme.fontFamily
            font.pixelSize: 24
            font.bold: true
            color: Theme.onSurface
        }
        Text {
            objectName: root.objectName + "Label"
            text: root.label
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
