import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Reports
import Brevant.Ui

// The fleet report: four summary figures, compliance and connectivity, the breakdowns by state,
// Android version and model, and the devices that need attention, each of which opens the
// device's control page. The screen owns its controller, which loads once the screen has been
// drawn; leaving the screen discards both.
Item {
    id: root
    objectName: "reportsScreen"

    readonly property alias controller: controller

    // The colour families of the summary figures, a shade for each appearance.
    readonly property color blueGrey: Theme.dark ? "#90A4AE" : "#546E7A"
    readonly property color green: Theme.dark ? "#81C784" : "#2E7D32"
    readonly property color orange: Theme.warning
    readonly property color red: Theme.dark ? "#E57373" : "#C62828"

    ReportsController {
        id: controller
    }

    FirstFrame {
        onDrawn: controller.requestLoad()
    }

    // F5 refreshes as the refresh button does.
    Shortcut {
        sequence: "F5"
        enabled: root.visible && controller.status !== ViewStatus.Loading
        onActivated: controller.requestLoad()
    }

    // The device's control page as a full page above the dashboard; the report is not loaded
    // again when it closes.
    function _openControl(deviceId) {
        root.Window.window.openDevicePage(deviceId);
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Reports"
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.onSurface
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "reportsRefresh"
                iconName: "refresh"
                tip: "Refresh"
                enabled: controller.status !== ViewStatus.Loading
                onClicked: controller.requestLoad()
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                if (controller.status === ViewStatus.Error)
                    return errorBody;
                if (controller.status !== ViewStatus.Ready)
                    return progressBody;
                if (controller.total === 0)
                    return emptyBody;
                return reportBody;
            }
        }
    }

    Component {
        id: progressBody
        Item {
            AppProgress {
                objectName: "reportsProgress"
                announcement: "Loading reports…"
                anchors.centerIn: parent
            }
        }
    }

    Component {
        id: errorBody
        CenteredMessage {
            objectName: "reportsError"
            padding: 48
            failure: true
            text: "Failed to load reports: " + controller.error
            actionText: "Retry"
            onActionClicked: controller.requestLoad()
        }
    }

    Component {
        id: emptyBody
        CenteredMessage {
            objectName: "reportsEmpty"
            padding: 48
            text: "No devices enrolled yet — reports appear once devices report in."
        }
    }

    // The report scrolls as one list whose rows are the attention entries (there may be tens of
    // thousands, built as they scroll into view); the cards above them are the list's header,
    // the note below them its footer, and the attention card's surface is drawn behind the rows
    // from the header's end to the footer's start.
    Component {
        id: reportBody
        PullToRefreshList {
            id: list
            objectName: "reportList"
            Accessible.name: "Needs attention"

            readonly property real columnWidth: Math.min(width - 8, 960)
            readonly property real columnX: (width - columnWidth) / 2

            spacing: 0
            model: controller.needsAttention
            onRefreshRequested: controller.requestLoad()

            // The reader's place, followed on every move whatever made it (a flick, a drag, the
            // wheel, the scroll bar, the keyboard, code), so that it survives a change of the
            // cards' height (the summary cards wrap in a narrower window): a list at its top
            // stays at its top; otherwise what was at the top of the view stays there, an entry
            // or a part of the cards, kept at its distance from the first entry.
            property bool _atTop: true
            property int _anchorIndex: -1 // -1: the view's top lies in the cards above the rows
            property real _anchorOffset: 0 // the anchor's distance below the view's top
            property bool _holding: false // the cards changed height; the place is put back

            function _headerEnd() {
                return headerItem ? headerItem.y + headerItem.height : 0
            }

            function _notePlace() {
                if (_holding)
                    return
                _atTop = contentY <= originY + 0.5
                if (_atTop)
                    return
                const index = indexAt(columnX + columnWidth / 2, contentY)
                const item = index >= 0 ? itemAtIndex(index) : null
                if (item) {
                    _anchorIndex = index
                    _anchorOffset = item.y - contentY
                } else if (contentY < _headerEnd() || count === 0) {
                    _anchorIndex = -1
                    _anchorOffset = _headerEnd() - contentY
                }
                // Below the last entry (in the note) the last noted entry stays the anchor.
            }

            function _restorePlace() {
                forceLayout()
                if (_atTop) {
                    positionViewAtBeginning()
                } else {
                    let anchorY = _headerEnd()
                    if (_anchorIndex >= 0 && _anchorIndex < count) {
                        let item = itemAtIndex(_anchorIndex)
                        if (!item) {
                            positionViewAtIndex(_anchorIndex, ListView.Beginning)
                            item = itemAtIndex(_anchorIndex)
                        }
                        if (item)
                            anchorY = item.y
                    }
                    const lowest = originY + Math.max(0, contentHeight - height)
                    contentY = Math.max(originY, Math.min(anchorY - _anchorOffset, lowest))
                }
                _holding = false
                _notePlace()
            }

            onContentYChanged: _notePlace()

            AppCard {
                objectName: "attentionCard"
                parent: list.contentItem
                z: -1
                x: list.columnX
                width: list.columnWidth
                y: list.headerItem ? list.headerItem.y + list.headerItem.attentionTop : 0
                height: list.footerItem ? list.footerItem.y + list.footerItem.cardEnd - y : 0
            }

            header: Item {
                readonly property real attentionTop: attentionHead.y + column.y
                width: list.width
                implicitHeight: column.implicitHeight + 4
                onHeightChanged: {
                    // The list lays itself out anew first; until then its moves are not the
                    // reader's.
                    list._holding = true
                    Qt.callLater(list._restorePlace)
                }

                ColumnLayout {
                    id: column
                    x: list.columnX
                    y: 4
                    width: list.columnWidth
                    spacing: 12

                    Flow {
                        objectName: "summaryCards"
                        Layout.fillWidth: true
                        spacing: 12

                        StatCard {
                            objectName: "statTotal"
                            label: controller.titles.total
                            figure: controller.total
                            iconName: "devices"
                            accent: root.blueGrey
                        }
                        StatCard {
                            objectName: "statOnline"
                            label: controller.titles.online
                            figure: controller.online
                            iconName: "wifi"
                            accent: root.green
                        }
                        StatCard {
                            objectName: "statStale"
                            label: controller.titles.stale
                            figure: controller.stale
                            iconName: "wifiOff"
                            accent: root.orange
                        }
                        StatCard {
                            objectName: "statNonCompliant"
                            label: controller.titles.non_compliant
                            figure: controller.nonCompliant
                            iconName: "shieldQuestion"
                            accent: controller.nonCompliant === 0 ? root.green : root.red
                        }
                    }

                    BreakdownCard {
                        objectName: "complianceCard"
                        viewTop: list.contentY - (list.headerItem ? list.headerItem.y : 0) - column.y - y
                        viewBottom: viewTop + list.height
                        title: controller.titles.compliance
                        rows: controller.compliance
                        widestCount: controller.total
                        Layout.fillWidth: true
                    }
                    BreakdownCard {
                        objectName: "byStateCard"
                        viewTop: list.contentY - (list.headerItem ? list.headerItem.y : 0) - column.y - y
                        viewBottom: viewTop + list.height
                        title: controller.titles.by_state
                        rows: controller.byState
                        widestCount: controller.total
                        Layout.fillWidth: true
                    }
                    BreakdownCard {
                        objectName: "byAndroidCard"
                        viewTop: list.contentY - (list.headerItem ? list.headerItem.y : 0) - column.y - y
                        viewBottom: viewTop + list.height
                        title: controller.titles.by_android
                        rows: controller.byAndroid
                        widestCount: controller.total
                        Layout.fillWidth: true
                    }
                    BreakdownCard {
                        objectName: "byModelCard"
                        viewTop: list.contentY - (list.headerItem ? list.headerItem.y : 0) - column.y - y
                        viewBottom: viewTop + list.height
                        title: controller.titles.by_model
                        rows: controller.byModel
                        widestCount: controller.total
                        Layout.fillWidth: true
                    }

                    // The top of the attention card: its heading, or the all-clear line.
                    ColumnLayout {
                        id: attentionHead
                        Layout.fillWidth: true
                        spacing: 8

                        Text {
                            objectName: "attentionHeading"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: "Needs attention (" + controller.attentionCount + ")"
                            font.family: Theme.fontFamily
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.onSurface
                            Layout.topMargin: 16
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.bottomMargin: controller.attentionCount === 0 ? 0 : 4
                        }
                        Text {
                            objectName: "attentionAllClear"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            visible: controller.attentionCount === 0
                            text: "All devices are compliant and recently seen. ✓"
                            font: Theme.bodyMedium
                            color: root.green
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                        }
                    }
                }
            }

            delegate: ListRow {
                id: entry
                required property string deviceId
                required property string friendlyName
                required property string reason
                required property bool compliant

                objectName: "attentionRow_" + deviceId
                x: list.columnX + 8
                width: list.columnWidth - 16
                title: friendlyName
                subtitle: reason
                subtitleLines: 1
                leading: [
                    AppIcon {
                        name: entry.compliant ? "clock" : "shieldCross"
                        color: entry.compliant ? root.orange : root.red
                        size: 24
                    }
                ]
                trailing: [
                    AppIcon {
                        name: "chevronRight"
                        color: Theme.onSurfaceVariant
                        size: 20
                    }
                ]
                onClicked: root._openControl(deviceId)
            }

            footer: Item {
                // Where the attention card ends, below its last entry.
                readonly property real cardEnd: 12
                width: list.width
                implicitHeight: note.y + note.implicitHeight + 16

                Text {
                    id: note
                    objectName: "reportsNote"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    x: list.columnX + 4
                    y: parent.cardEnd + 16
                    width: list.columnWidth - 8
                    text: "Telemetry is sourced directly from Google AMAPI on each device’s last "
                          + "status report. It is not real-time — “seen” reflects the last report "
                          + "time."
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
