import QtQuick
import QtQuick.Controls.Basic
import Brevant.Fleet
import Brevant.History
import Brevant.Platform
import Brevant.Reports
import Brevant.Settings
import Brevant.Shell
import Brevant.Ui

// The frame the administrator works in once setup is done: the title bar with the appearance
// menu and the health pill, and the fleet, reports, settings and history screens behind a navigation
// rail (windows 720 pixels wide or more) or a bottom navigation bar (narrower ones). Only the
// selected screen exists; the one left behind is discarded and built afresh when chosen again.
// Once drawn, it starts the run's background duties.
AppPage {
    id: root
    objectName: "dashboardScreen"
    title: "Brevant MDM — Fleet"

    // The selected destination; every dashboard opens on Devices, and only a choice of the
    // administrator changes it (a resize across 720 keeps it).
    property int currentIndex: 0
    readonly property bool wide: width >= 720

    // One table for both navigation forms.
    readonly property var destinations: [
        { label: "Devices", icon: "devices", selectedIcon: "devicesFilled", screen: devicesScreen },
        { label: "Reports", icon: "barChart", selectedIcon: "barChartFilled", screen: reportsScreen },
        { label: "Settings", icon: "settings", selectedIcon: "settingsFilled", screen: settingsScreen },
        { label: "History", icon: "history", selectedIcon: "historyFilled", screen: historyScreen }
    ]

    function choose(index) {
        currentIndex = index
    }

    // Ctrl+1, Ctrl+2, … choose the destinations in their order, and the keyboard goes on in the
    // chosen screen (the fleet puts it in its search field).
    Instantiator {
        model: root.destinations.length
        delegate: Shortcut {
            required property int index
            sequence: "Ctrl+" + (index + 1)
            enabled: root.visible
            onActivated: {
                root.choose(index)
                if (screen.item)
                    screen.item.forceActiveFocus()
            }
        }
    }

    // The dot colour of the health pill for the server's status.
    function _healthColor(status) {
        switch (status) {
        case "running":
            return "#4CAF50"
        case "starting":
        case "restarting":
            return "#FFC107"
        default: // stopped, failed
            return "#F44336"
        }
    }

    // The appearance menu, then the health pill with 8 pixels on each side.
    trailing: [
        Row {
            AppearanceButton {
                anchors.verticalCenter: parent.verticalCenter
            }
            // The panel's health, redrawn whenever the supervisor notifies.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: healthPill.implicitWidth + 8 + 8
                implicitHeight: healthPill.implicitHeight

                StatusPill {
                    id: healthPill
                    objectName: "healthPill"
                    activeFocusOnTab: true
                    x: 8
                    label: Supervisor.allHealthy ? "Panel healthy" : "Panel degraded"
                    color: root._healthColor(Supervisor.postgresStatus)
                }
            }
        }
    ]

    footer: Loader {
        objectName: "bottomBarLoader"
        active: !root.wide
        visible: active
        sourceComponent: Navigation {
            objectName: "bottomBar"
            vertical: false
            destinations: root.destinations
            currentIndex: root.currentIndex
            onChosen: index => root.choose(index)
        }
    }

    // The body: navigation rail, divider and the selected screen; the update overlay covers all
    // of it but neither the title bar nor the bottom bar.
    Item {
        id: body
        objectName: "dashboardBody"
        anchors.fill: parent

        Loader {
            id: rail
            active: root.wide
            visible: active
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            sourceComponent: Navigation {
                objectName: "navigationRail"
                destinations: root.destinations
                currentIndex: root.currentIndex
                onChosen: index => root.choose(index)
            }
        }

        AppDivider {
            id: railDivider
            objectName: "railDivider"
            vertical: true
            visible: root.wide
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: rail.right
            width: 1
        }

        // The same loader in both forms, so that crossing 720 moves the screen instead of
        // building it again.
        Loader {
            id: screen
            objectName: "selectedScreen"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            anchors.left: root.wide ? railDivider.right : parent.left
            sourceComponent: root.destinations[root.currentIndex].screen
        }

        // Exists exactly while an update downloads or installs.
        Loader {
            objectName: "updateOverlayLoader"
            anchors.fill: parent
            z: 1
            active: UpdateController.phase === UpdateController.Downloading
                    || UpdateController.phase === UpdateController.Applying
            sourceComponent: UpdateOverlay {}
        }
    }

    Component {
        id: devicesScreen
        DevicesScreen {}
    }

    Component {
        id: reportsScreen
        ReportsScreen {}
    }

    Component {
        id: settingsScreen
        SettingsScreen {}
    }

    Component {
        id: historyScreen
        HistoryScreen {}
    }

    StartupHooks {
        id: startupHooks
    }

    // After the first frame, and only while the dashboard is still shown.
    FirstFrame {
        onDrawn: {
            if (root.visible && root.Window.window)
                startupHooks.run()
        }
    }
}
