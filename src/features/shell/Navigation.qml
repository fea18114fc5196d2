import QtQuick
import QtQuick.Controls.Basic
import Brevant.Shell
import Brevant.Ui

// The dashboard's navigation on the surface colour: each destination an icon over its label
// (labels always shown), the selected one with its filled icon on an indicator.
// - vertical (a wide window's rail): destinations stacked at the top of an 80-pixel column, the
//   indicator in the primary container colour;
// - horizontal (a narrow window's bottom bar): destinations side by side across an 80-pixel bar,
//   a pill-shaped indicator in the secondary container colour.
// `destinations` holds { label, icon, selectedIcon }. Each destination is a TabButton, which
// assistive technology reads as a page tab (Qt 6.4 would replace the role given to a plain
// button), selected when it is the current one.
Rectangle {
    id: root

    required property var destinations
    required property int currentIndex
    property bool vertical: true

    signal chosen(int index)

    implicitWidth: 80
    implicitHeight: 80
    color: Theme.surface
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Navigation"

    Grid {
        anchors.top: parent.top
        anchors.topMargin: root.vertical ? 12 : 0
        anchors.horizontalCenter: parent.horizontalCenter
        columns: root.vertical ? 1 : Math.max(1, root.destinations.length)
        rowSpacing: 4
        columnSpacing: 0

        Repeater {
            model: root.destinations

            delegate: TabButton {
                id: entry

                required property var modelData
                required property int index
                readonly property bool selected: index === root.currentIndex
                readonly property color indicatorColour: root.vertical ? Theme.primaryContainer
                                                                       : Theme.secondaryContainer
                readonly property color onIndicatorColour: root.vertical
                                                           ? Theme.onPrimaryContainer
                                                           : Theme.onSecondaryContainer

                objectName: (root.vertical ? "railDestination_" : "barDestination_") + index
                width: root.vertical ? root.width : root.width / root.destinations.length
                height: root.vertical ? 72 : root.height
                hoverEnabled: true
                checkable: false
                checked: selected
                text: modelData.label
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: selected
                onClicked: root.chosen(index)
                Keys.onReturnPressed: root.chosen(index)
                Keys.onEnterPressed: root.chosen(index)
                // Qt 6.4 with a screen reader: see HideOnDetach.
                HideOnDetach {}

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                contentItem: Item {
                    Rectangle {
                        id: indicator
                        objectName: root.vertical ? "railIndicator" : "barIndicator"
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: root.vertical ? 8 : 12
                        width: root.vertical ? 56 : 64
                        height: 32
                        radius: root.vertical ? 14 : 16
                        color: entry.selected ? entry.indicatorColour : "transparent"

                        StateLayer {
                            anchors.fill: parent
                            radius: parent.radius
                            color: entry.selected ? entry.onIndicatorColour
                                                  : Theme.onSurfaceVariant
                            hovered: entry.hovered
                            pressed: entry.pressed
                            focused: entry.visualFocus
                        }
                        FocusRing {
                            shown: entry.visualFocus
                            spread: 2
                            cornerRadius: parent.radius
                        }

                        AppIcon {
                            anchors.centerIn: parent
                            name: entry.selected ? entry.modelData.selectedIcon
                                                 : entry.modelData.icon
                            color: entry.selected ? entry.onIndicatorColour
                                                  : Theme.onSurfaceVariant
                        }
                    }
                    Text {
                        anchors.top: indicator.bottom
                        anchors.topMargin: 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.modelData.label
                        font: root.vertical ? Qt.font({
                                                          family: Theme.fontFamily,
                                                          pixelSize: 12,
                                                          weight: entry.selected ? Font.DemiBold
                                                                                 : Font.Normal
                                                      })
                                            : Theme.labelMedium
                        color: entry.selected ? Theme.onSurface : Theme.onSurfaceVariant
                    }
                }

                background: null
            }
        }
    }
}
