import QtQuick
import QtQuick.Controls.Basic
import Brevant

// The navigation of a narrow window: destinations side by side across the bottom, each an icon
// over its label, the selected one with its filled icon on a pill-shaped indicator.
// `destinations` holds { label, icon, selectedIcon }.
Rectangle {
    id: root

    required property var destinations
    required property int currentIndex

    signal chosen(int index)

    implicitHeight: 80
    color: Theme.surface

    Row {
        anchors.fill: parent

        Repeater {
            model: root.destinations

            delegate: AbstractButton {
                id: entry

                required property var modelData
                required property int index
                readonly property bool selected: index === root.currentIndex

                objectName: "barDestination_" + index
                width: root.width / root.destinations.length
                height: root.height
                hoverEnabled: true
                checked: selected
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                onClicked: root.chosen(index)

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                contentItem: Item {
                    Rectangle {
                        id: indicator
                        objectName: "barIndicator"
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 12
                        width: 64
                        height: 32
                        radius: 16
                        color: entry.selected ? Theme.secondaryContainer : "transparent"

                        StateLayer {
                            anchors.fill: parent
                            radius: parent.radius
                            color: entry.selected ? Theme.onSecondaryContainer
                                                  : Theme.onSurfaceVariant
                            hovered: entry.hovered
                            pressed: entry.pressed
                            focused: entry.visualFocus
                        }

                        AppIcon {
                            anchors.centerIn: parent
                            name: entry.selected ? entry.modelData.selectedIcon
                                                 : entry.modelData.icon
                            color: entry.selected ? Theme.onSecondaryContainer
                                                  : Theme.onSurfaceVariant
                        }
                    }
                    Text {
                        anchors.top: indicator.bottom
                        anchors.topMargin: 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.modelData.label
                        font: Theme.labelMedium
                        color: entry.selected ? Theme.onSurface : Theme.onSurfaceVariant
                    }
                }

                background: null
            }
        }
    }
}
