import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A row of text tabs under a title bar: the selected tab's label in the primary colour over a
// 3-pixel indicator, the others in the variant text colour, a hairline under the whole row.
// `tabs` lists the labels; `currentIndex` follows the administrator's choice. Tabs are named
// {objectName}_{label}. Each tab is a TabButton, which assistive technology reads as a page tab
// (Qt 6.4 would replace the role given to a plain button), selected when it is the current one.
// Space, Return or Enter on a tab makes it current; on the current tab they keep it so.
Item {
    id: root

    property var tabs: []
    property int currentIndex: 0

    implicitHeight: 48
    Accessible.role: Accessible.PageTabList

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.outlineVariant
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 8
        height: parent.height

        Repeater {
            model: root.tabs

            delegate: TabButton {
                id: tab

                required property string modelData
                required property int index
                readonly property bool selected: root.currentIndex === index

                objectName: root.objectName + "_" + modelData
                height: root.height
                width: Math.max(96, label.implicitWidth + 32)
                hoverEnabled: true
                // Not a toggle: a click on the current tab leaves it current.
                checkable: false
                checked: selected
                text: modelData
                Accessible.name: modelData
                Accessible.selectable: true
                Accessible.selected: selected
                onClicked: root.currentIndex = index
                Keys.onReturnPressed: root.currentIndex = index
                Keys.onEnterPressed: root.currentIndex = index
                // Qt 6.4 with a screen reader: see HideOnDetach.
                HideOnDetach {}

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                contentItem: Text {
                    id: label
                    text: tab.modelData
                    font: Theme.titleSmall
                    color: tab.selected ? Theme.primary : Theme.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                background: StateLayer {
                    color: tab.selected ? Theme.primary : Theme.onSurface
                    hovered: tab.hovered
                    pressed: tab.pressed
                    focused: tab.visualFocus
                    pressPoint: Qt.point(tab.pressX, tab.pressY)

                    Rectangle {
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: label.implicitWidth + 8
                        height: 3
                        radius: 1.5
                        color: Theme.primary
                        visible: tab.selected
                    }
                    FocusRing {
                        shown: tab.visualFocus
                    }
                }
            }
        }
    }
}
