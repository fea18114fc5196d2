import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant

// A list row (radius 12): a leading icon (`leadingIcon`, an AppIcon name, and/or items in
// `leading`), a `title`, up to `subtitleLines` lines of `subtitle`, and `trailing` items at the
// end. It reacts to the pointer (hover overlay, ripple) and emits clicked().
ItemDelegate {
    id: root

    property string leadingIcon
    property string title
    property string subtitle
    property int subtitleLines: 2
    property alias leading: leadingSlot.data
    property alias trailing: trailingSlot.data

    text: title
    hoverEnabled: true
    leftPadding: 16
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    spacing: 16
    font: Theme.bodyLarge

    contentItem: RowLayout {
        spacing: root.spacing
        opacity: root.enabled ? 1 : Theme.disabledContentOpacity

        Row {
            id: leadingSlot
            Layout.alignment: Qt.AlignVCenter
            visible: root.leadingIcon !== "" || children.length > 1
            spacing: 8

            AppIcon {
                visible: root.leadingIcon !== ""
                name: root.leadingIcon
                size: 24
                color: Theme.onSurfaceVariant
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: root.title
                font: root.font
                color: Theme.onSurface
                elide: Text.ElideRight
            }
            Text {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                visible: root.subtitle !== ""
                text: root.subtitle
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: root.subtitleLines
                elide: Text.ElideRight
            }
        }

        Row {
            id: trailingSlot
            Layout.alignment: Qt.AlignVCenter
            visible: children.length > 0
            spacing: 4
        }
    }

    background: StateLayer {
        implicitHeight: 56
        radius: Theme.radiusRow
        color: Theme.onSurface
        hovered: root.hovered && root.enabled
        pressed: root.pressed
        focused: root.visualFocus
        pressPoint: Qt.point(root.pressX, root.pressY)
    }
}
