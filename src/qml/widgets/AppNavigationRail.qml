import QtQuick
import QtQuick.Controls.Basic
import Brevant

// The navigation of a wide window: destinations stacked at the top of a column on the surface
// colour, each an icon over its label (labels always shown), the selected one with its filled
// icon on a primary-container indicator. `destinations` holds { label, icon, selectedIcon }.
Rectangle {
    id: root

    required property var destinations
    required property int currentIndex

    signal chosen(int index)

    implicitWidth: 80
    color: Theme.surface

    Column {
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4

        Repeater {
            model: root.destinations

            delegate: AbstractButton {
                id: entry

                required property var modelData
                required property int index
                readonly property bool selected: index === root.currentIndex

                objectName: "railDestination_" + index
                width: root.width
                height: 72
                hoverEnabled: true
                checkable: false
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
                        objectName: "railIndicator"
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 8
                        width: 56
                        height: 32
                        radius: 14
                        color: entry.selected ? Theme.primaryContainer : "transparent"

                        StateLayer {
                            anchors.fill: parent
                            radius: parent.radius
                            color: entry.selected ? Theme.onPrimaryContainer
                                                  : Theme.onSurfaceVariant
                            hovered: entry.hovered
                            pressed: entry.pressed
                            focused: entry.visualFocus
                        }

                        AppIcon {
                            anchors.centerIn: parent
                            name: entry.selected ? entry.modelData.selectedIcon
                                                 : entry.modelData.icon
                            color: entry.selected ? Theme.onPrimaryContainer
                                                  : Theme.onSurfaceVariant
                        }
                    }
                    Text {
                        anchors.top: indicator.bottom
                        anchors.topMargin: 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: entry.selected ? Font.DemiBold : Font.Normal
                        color: entry.selected ? Theme.onSurface : Theme.onSurfaceVariant
                    }
                }

                background: null
            }
        }
    }
}
