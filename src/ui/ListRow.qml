import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Ui

// A list row (radius 12): a leading icon (`leadingIcon`, an AppIcon name, and/or items in
// `leading`), a `title`, up to `subtitleLines` lines of `subtitle`, and `trailing` items at the
// end. It reacts to the pointer (hover overlay, ripple) and emits clicked().
ItemDelegate {
    id: root

    property string leadingIcon
    property string title
    property string subtitle
    property int subtitleLines: 2
    // Items shown after the leading icon, and at the end of the row.
    property list<Item> leading
    property list<Item> trailing

    text: title
    hoverEnabled: true
    leftPadding: 16
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    spacing: 16
    font: Theme.bodyLarge

    // In a list the list takes focus and moves its current row; a row on its own is a stop of
    // the Tab order. Enter opens it as a click does.
    readonly property bool _inList: ListView.view !== null
    readonly property bool _current: _inList && ListView.isCurrentItem && ListView.view.activeFocus
    focusPolicy: _inList ? Qt.NoFocus : Qt.StrongFocus
    // Qt 6.4 with a screen reader: see HideOnDetach.
    HideOnDetach {}
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Accessible.role: Accessible.ListItem
    Accessible.name: subtitle !== "" ? title + ", " + subtitle : title

    // No ids inside: an id would stop the base style's content item from being skipped, and
    // rows are made by the thousand.
    contentItem: RowLayout {
        spacing: root.spacing
        opacity: root.enabled ? 1 : Theme.disabledContentOpacity

        AppIcon {
            Layout.alignment: Qt.AlignVCenter
            visible: root.leadingIcon !== ""
            name: root.leadingIcon
            size: 24
            color: Theme.onSurfaceVariant
        }
        Row {
            Layout.alignment: Qt.AlignVCenter
            visible: root.leading.length > 0
            spacing: 8
            children: root.leading
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Text {
                textFormat: Text.PlainText
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: root.title
                font: root.font
                color: Theme.onSurface
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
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
            Layout.alignment: Qt.AlignVCenter
            visible: root.trailing.length > 0
            spacing: 4
            children: root.trailing
        }
    }

    background: StateLayer {
        implicitHeight: 56
        radius: Theme.radiusRow
        color: Theme.onSurface
        hovered: root.hovered && root.enabled
        pressed: root.pressed
        focused: root.visualFocus || root._current
        pressPoint: Qt.point(root.pressX, root.pressY)

        FocusRing {
            shown: root.visualFocus || root._current
            cornerRadius: Theme.radiusRow
        }
    }
}
