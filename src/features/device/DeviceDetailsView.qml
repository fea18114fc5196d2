import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Device
import Brevant.Ui

// The Details tab of the device page: what the device's resource tells, in cards (identity,
// software, management, why the device is non-compliant, hardware) and the device's apps, with
// a filter. The apps are the rows of one list, built as they scroll into view; the cards above
// them are the list's header, and the apps card's surface is drawn behind the rows.
Item {
    id: root
    objectName: "detailsView"

    required property DeviceDetailsController controller

    readonly property Item list: bodyLoader.item

    // Scrolls the details so that the card named `name` (identityCard, reasonsCard, appsCard, …)
    // is at the top.
    function showCard(name) {
        if (!list || !list.headerItem)
            return;
        const cards = list.headerItem.children[0].children;
        for (let i = 0; i < cards.length; ++i) {
            const card = cards[i];
            if (card.objectName === name || (name === "appsCard" && i === cards.length - 1)) {
                list.contentY = card.mapToItem(list.contentItem, 0, 0).y - 8;
                return;
            }
        }
    }
    // The warning colour of the reports (an old security patch, a device not compliant).
    readonly property color warningColour: Theme.warning

    Loader {
        id: bodyLoader
        anchors.fill: parent
        sourceComponent: {
            if (root.controller.status === ViewStatus.Error)
                return errorBody;
            if (root.controller.status !== ViewStatus.Ready)
                return progressBody;
            if (root.controller.gone)
                return goneBody;
            return detailsBody;
        }
    }

    Component {
        id: progressBody
        Item {
            AppProgress {
                objectName: "detailsProgress"
                announcement: "Loading device details…"
                anchors.centerIn: parent
            }
        }
    }

    Component {
        id: errorBody
        CenteredMessage {
            objectName: "detailsError"
            failure: true
            text: "Failed to load device details: " + root.controller.error
            actionText: "Retry"
            onActionClicked: root.controller.requestLoad()
        }
    }

    Component {
        id: goneBody
        CenteredMessage {
            objectName: "detailsGone"
            text: "This device is no longer in the fleet."
        }
    }

    Component {
        id: detailsBody
        ListView {
            id: list
            objectName: "detailsList"

            readonly property real columnWidth: Math.min(width - 32, 760)
            readonly property real columnX: (width - columnWidth) / 2

            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: root.controller.apps
            // Whatever in the cards above the rows takes the keyboard focus (the apps filter, by
            // Tab) is scrolled wholly into view; the list does that only for its rows.
            Connections {
                target: list.Window.window
                function onActiveFocusItemChanged() {
                    const item = list.Window.window ? list.Window.window.activeFocusItem : null;
                    let inHeader = false;
                    for (let at = item; at && !inHeader; at = at.parent)
                        inHeader = at === list.headerItem;
                    if (!inHeader)
                        return;
                    const top = item.mapToItem(list.contentItem, 0, 0).y - 8;
                    const bottom = top + item.height + 16;
                    if (top < list.contentY)
                        list.contentY = top;
                    else if (bottom > list.contentY + list.height)
                        list.contentY = Math.min(bottom, top + list.height) - list.height;
                }
            }

            // No current row until the keys move to one: a list gives its current row the focus
            // within the list, and as the filter removes rows a new current row would take it
            // from the filter field in the header being typed in.
            currentIndex: -1

            AppCard {
                objectName: "appsCard"
                parent: list.contentItem
                z: -1
                x: list.columnX
                width: list.columnWidth
                y: list.headerItem ? list.headerItem.y + list.headerItem.appsTop : 0
                height: list.footerItem ? list.footerItem.y + list.footerItem.cardEnd - y : 0
            }

            header: Item {
                readonly property real appsTop: appsHead.y + column.y
                width: list.width
                implicitHeight: column.implicitHeight + column.y

                ColumnLayout {
                    id: column
                    x: list.columnX
                    y: 12
                    width: list.columnWidth
                    spacing: 12

                    DetailCard {
                        objectName: "identityCard"
                        Layout.fillWidth: true
                        title: "Identity"
                        rows: root.controller.identity
                        warningColour: root.warningColour
                    }
                    DetailCard {
                        objectName: "softwareCard"
                        Layout.fillWidth: true
                        title: "Software"
                        rows: root.controller.software
                        warningColour: root.warningColour
                    }
                    DetailCard {
                        objectName: "managementCard"
                        Layout.fillWidth: true
                        title: "Management"
                        rows: root.controller.management
                        warningColour: root.warningColour
                    }
                    DetailCard {
                        id: reasonsCard
                        objectName: "reasonsCard"
                        Layout.fillWidth: true
                        // Also for a compliant device whose posture is anything but secure.
                        visible: root.controller.reasonCount > 0 || root.controller.postureAtRisk
                                 || root.controller.reasonsUnreadable
                        title: root.controller.reasonCount > 0 || root.controller.reasonsUnreadable
                               ? "Why non-compliant" : "Security"
                        rows: root.controller.nonCompliance

                        extra: [
                            Text {
                                objectName: "reasonsUnreadable"
                                visible: root.controller.reasonsUnreadable
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: "The device’s reasons could not be read."
                                font: Theme.bodyMedium
                                color: Theme.error
                                wrapMode: Text.Wrap
                            },
                            AppDivider {
                                visible: root.controller.reasonCount > 0
                                         || root.controller.reasonsUnreadable
                                Layout.fillWidth: true
                                Layout.topMargin: 6
                                Layout.bottomMargin: 6
                            },
                            Text {
                                textFormat: Text.PlainText
                                objectName: "postureText"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Layout.fillWidth: true
                                text: "Security posture: " + root.controller.posture
                                font: Theme.bodyLarge
                                color: root.controller.postureAtRisk ? Theme.error
                                                                     : Theme.onSurface
                                wrapMode: Text.Wrap
                            },
                            Repeater {
                                model: root.controller.postureAdvice
                                delegate: Text {
                                    required property string modelData
                                    Layout.fillWidth: true
                                    textFormat: Text.PlainText
                                    text: "• " + modelData
                                    font: Theme.bodyMedium
                                    color: Theme.onSurfaceVariant
                                    wrapMode: Text.Wrap
                                }
                            }
                        ]
                    }
                    DetailCard {
                        objectName: "hardwareCard"
                        Layout.fillWidth: true
                        title: "Hardware"
                        rows: root.controller.hardware
                        warningColour: root.warningColour
                    }

                    // The top of the apps card: its heading with the count, and the filter.
                    ColumnLayout {
                        id: appsHead
                        Layout.fillWidth: true
                        spacing: 8

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 16
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Text {
                                Layout.fillWidth: true
                                text: "Apps"
                                font.family: Theme.fontFamily
                                font.pixelSize: 16
                                font.bold: true
                                color: Theme.onSurface
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "appCount"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                text: root.controller.appCountText
                                font: Theme.bodyMedium
                                color: Theme.onSurfaceVariant
                            }
                        }
                        AppTextField {
                            objectName: "appFilter"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.bottomMargin: 4
                            visible: root.controller.appCount > 0
                            leadingIcon: "search"
                            clearButton: true
                            hint: "Filter by name or package…"
                            text: root.controller.appFilter
                            onTextEdited: root.controller.setAppFilter(text)
                        }
                        Text {
                            objectName: "appsEmpty"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            visible: list.count === 0
                            textFormat: Text.PlainText
                            text: root.controller.appCount === 0
                                  ? "The device reports no apps."
                                  : "No apps match “" + root.controller.appFilter + "”."
                            font: Theme.bodyMedium
                            color: Theme.onSurfaceVariant
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            delegate: ListRow {
                required property string name
                required property string packageName
                required property string version
                required property string state
                required property string source

                x: list.columnX + 8
                width: list.columnWidth - 16
                topPadding: 6
                bottomPadding: 6
                title: name
                subtitle: packageName + " · " + version + " · " + state + " · " + source
                subtitleLines: 2
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
            }

            footer: Item {
                // Where the apps card ends, below its last row.
                readonly property real cardEnd: 12
                width: list.width
                implicitHeight: cardEnd + 16
            }
        }
    }
}
