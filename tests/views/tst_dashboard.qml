import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Brevant
import BrevantTest

// The dashboard frame in a window of its own (showing transient messages as the panel's window
// does), over the runner's test Central and database.
Item {
    id: top
    width: 1000
    height: 700

    readonly property string fleet: JSON.stringify({
        devices: [
            { name: "enterprises/LC01/devices/p7", hardwareInfo: { model: "Pixel 7" },
              softwareInfo: { androidVersion: "14" }, state: "ACTIVE" }
        ]
    })

    Component {
        id: hostComponent
        ApplicationWindow {
            property alias dashboard: dashboard
            width: 1000
            height: 700
            visible: true

            function showMessage(text) {
                snackbar.show(text)
            }

            DashboardScreen {
                id: dashboard
                anchors.fill: parent
            }
            Snackbar {
                id: snackbar
            }
        }
    }

    // The panel's window as far as a run over many devices goes: every title bar shows the run,
    // and closing the window during a run asks first.
    Component {
        id: runHostComponent
        ApplicationWindow {
            property alias dashboard: dashboard
            property Component titleBarStatus: Component {
                BulkRunIndicator {}
            }
            width: 1000
            height: 700
            visible: true

            function showMessage(text) {
            }

            DashboardScreen {
                id: dashboard
                anchors.fill: parent
            }
            BulkRunCloseGuard {}
        }
    }

    // A window whose dashboard can be taken away, as the gate replaces its content.
    Component {
        id: loaderHostComponent
        ApplicationWindow {
            property alias loader: loader
            width: 1000
            height: 700
            visible: true

            function showMessage(text) {
            }

            Loader {
                id: loader
                anchors.fill: parent
                sourceComponent: DashboardScreen {}
            }
        }
    }

    Component {
        id: pillComponent
        StatusPill {
            label: "Panel healthy"
            color: "#4caf50"
        }
    }

    SignalSpy {
        id: supervisorChanges
        target: Supervisor
        signalName: "changed"
    }

    SignalSpy {
        id: themeChanges
        target: ThemeController
        signalName: "changed"
    }

    TestCase {
        name: "Dashboard"
        when: windowShown

        function init() {
            TestFleet.reset()
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("GET", "/api/panel/update", 200, '{"available":false}')
        }

        function cleanup() {
            ThemeController.setMode(ThemeController.System)
            TestUpdate.setState(UpdateController.Idle, 0, "")
        }

        function showDashboard(width) {
            const host = createTemporaryObject(hostComponent, top, { width: width || 1000 })
            verify(host)
            waitForRendering(host.contentItem)
            return host
        }

        function find(host, name) {
            return findChild(host.contentItem, name) || findChild(host, name)
        }

        function shown(host, name) {
            const item = find(host, name)
            return item !== null && item.visible
        }

        function fleetLoads() {
            return TestFleet.requests().filter(r => r.startsWith("GET /api/devices")).length
        }

        function updateChecks() {
            return TestFleet.requests().filter(r => r.startsWith("GET /api/panel/update")).length
        }

        // The start-up duties of a shown dashboard have ended: the stand-in server runs and the
        // boot-time update check found nothing.
        function waitForStartupDuties() {
            tryCompare(Supervisor, "postgresStatus", "running", 5000)
            tryVerify(() => updateChecks() === 1 && UpdateController.phase === UpdateController.UpToDate,
                      5000)
        }

        // A fleet of `count` devices whose commands are answered `delayMs` late.
        function slowFleet(count, delayMs) {
            const devices = []
            for (let i = 0; i < count; ++i) {
                const id = "s" + (i < 10 ? "0" : "") + i
                devices.push({ name: "enterprises/LC01/devices/" + id,
                               hardwareInfo: { model: "TC52 " + id } })
                TestFleet.setReply("POST", "/api/devices/" + id + "/command", 200, "{}", delayMs)
            }
            TestFleet.setReply("GET", "/api/devices", 200, JSON.stringify({ devices: devices }))
        }

        // Leaving the fleet during a run does not stop it: every device is sent to, the title
        // bar shows the progress on the other destination, and the summary waits on return.
        function test_runOutlivesTheFleetScreen() {
            slowFleet(24, 400)
            const host = createTemporaryObject(runHostComponent, top)
            waitForRendering(host.contentItem)
            const indicator = find(host, "bulkRunIndicator")
            verify(!indicator.visible)
            const fleet = () => find(host, "devicesScreen")
            tryVerify(() => fleet() && fleet().controller.visibleCount === 24, 5000)
            fleet().controller.requestSelectAllVisible()
            tryCompare(fleet().controller, "selectedCount", 24)
            fleet().controller.requestBulkAction("LOCK", 24)
            tryCompare(indicator, "visible", true)

            host.dashboard.choose(1)
            tryVerify(() => find(host, "reportsScreen") !== null)
            tryVerify(() => fleet() === null)
            const text = find(host, "bulkRunText")
            verify(text.text.startsWith("Locking "), text.text)
            verify(text.text.endsWith(" of 24…"), text.text)
            tryCompare(text, "text", "LOCK sent to 24 of 24 devices.", 10000)
            compare(TestFleet.requests().filter(r => r.startsWith("POST")).length, 24)

            host.dashboard.choose(0)
            tryVerify(() => fleet() !== null)
            const bar = find(host, "selectionBar")
            tryCompare(findChild(bar, "bulkSummary"), "text", "LOCK sent to 24 of 24 devices.")
            mouseClick(findChild(bar, "bulkClose"))
            tryCompare(indicator, "visible", false)
        }

        // Closing the window during a run asks first; "Keep sending" keeps the window, "Quit"
        // stops the sending and closes it once the replies on the way are in.
        function test_closingDuringARunAsksFirst() {
            slowFleet(30, 600)
            const host = createTemporaryObject(runHostComponent, top)
            const fleet = () => find(host, "devicesScreen")
            tryVerify(() => fleet() && fleet().controller.visibleCount === 30, 5000)
            fleet().controller.requestSelectAllVisible()
            tryCompare(fleet().controller, "selectedCount", 30)
            fleet().controller.requestBulkAction("REBOOT", 30)
            tryVerify(() => BulkRunner.running)

            host.close()
            const dialog = find(host, "quitDuringRunDialog")
            tryCompare(dialog, "opened", true)
            verify(host.visible)
            mouseClick(findChild(dialog.footer, "dialogReject"))
            tryCompare(dialog, "visible", false)
            verify(host.visible)
            verify(BulkRunner.running)

            host.close()
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.footer, "dialogAccept"))
            tryCompare(host, "visible", false, 5000)
            verify(!BulkRunner.running)
            const sent = TestFleet.requests().filter(r => r.startsWith("POST")).length
            verify(sent < 30, sent)
            compare(BulkRunner.finished, sent)
        }

        function test_titleBar() {
            const host = showDashboard()
            compare(find(host, "pageTitle").text, "Brevant MDM — Fleet")
            const button = find(host, "appearanceButton")
            compare(button.tip, "Appearance")
            // The actions sit at the right end of the bar.
            const bar = find(host, "titleBar")
            verify(button.mapToItem(bar, 0, 0).x > bar.width / 2)
        }

        function test_navigationFormFollowsTheWidth_data() {
            return [
                { tag: "720 gets the rail", width: 720, wide: true },
                { tag: "719 gets the bottom bar", width: 719, wide: false },
                { tag: "360 gets the bottom bar", width: 360, wide: false }
            ]
        }
        function test_navigationFormFollowsTheWidth(data) {
            const host = showDashboard(data.width)
            compare(shown(host, "navigationRail"), data.wide)
            compare(shown(host, "railDivider"), data.wide)
            compare(shown(host, "bottomBar"), !data.wide)
            const screen = find(host, "selectedScreen")
            if (data.wide) {
                const rail = find(host, "navigationRail")
                const divider = find(host, "railDivider")
                compare(divider.width, 1)
                compare(divider.mapToItem(host.contentItem, 0, 0).x, rail.width)
                compare(screen.mapToItem(host.contentItem, 0, 0).x, rail.width + 1)
                compare(screen.width, data.width - rail.width - 1)
            } else {
                compare(screen.mapToItem(host.contentItem, 0, 0).x, 0)
                compare(screen.width, data.width)
                // The bar lies below the screen, at the bottom of the window.
                const bar = find(host, "bottomBar")
                compare(bar.mapToItem(host.contentItem, 0, 0).y + bar.height, host.height)
                verify(screen.mapToItem(host.contentItem, 0, 0).y + screen.height
                       <= bar.mapToItem(host.contentItem, 0, 0).y)
            }
            // Every form lists the four destinations in order, Devices selected.
            const prefix = data.wide ? "railDestination_" : "barDestination_"
            const labels = ["Devices", "Reports", "Settings", "History"]
            verify(find(host, prefix + 4) === null)
            for (let i = 0; i < 4; ++i) {
                const entry = find(host, prefix + i)
                compare(entry.Accessible.name, labels[i])
                compare(entry.checked, i === 0)
            }
        }

        function test_resizeKeepsTheSelectedDestination() {
            const host = showDashboard(900)
            mouseClick(find(host, "railDestination_1"))
            compare(host.dashboard.currentIndex, 1)

            host.width = 600
            tryVerify(() => shown(host, "bottomBar"))
            verify(!shown(host, "navigationRail"))
            compare(host.dashboard.currentIndex, 1)
            verify(find(host, "barDestination_1").checked)

            mouseClick(find(host, "barDestination_2"))
            compare(host.dashboard.currentIndex, 2)
            host.width = 720
            tryVerify(() => shown(host, "navigationRail"))
            verify(!shown(host, "bottomBar"))
            verify(find(host, "railDestination_2").checked)
            verify(!find(host, "railDestination_1").checked)
        }

        // Crossing 720 moves the fleet screen; it is not built again (no second load).
        function test_resizeKeepsTheScreen() {
            const host = showDashboard(900)
            tryVerify(() => find(host, "deviceRow_p7") !== null, 5000)
            const screen = find(host, "devicesScreen")
            const loads = fleetLoads()
            host.width = 600
            tryVerify(() => shown(host, "bottomBar"))
            compare(find(host, "devicesScreen"), screen)
            wait(200)
            compare(fleetLoads(), loads)
        }

        // Only the selected screen exists: leaving Devices discards the fleet screen, and coming
        // back builds a new one that loads the fleet afresh.
        function test_devicesReportsDevicesBuildsANewFleetScreen() {
            const host = showDashboard()
            tryVerify(() => find(host, "deviceRow_p7") !== null, 5000)
            const first = find(host, "devicesScreen")
            verify(first)

            mouseClick(find(host, "railDestination_1"))
            tryVerify(() => find(host, "devicesScreen") === null, 2000, "the fleet screen is gone")
            const reports = find(host, "reportsScreen")
            tryCompare(reports.controller, "status", ViewStatus.Ready, 5000)
            const loads = fleetLoads()

            mouseClick(find(host, "railDestination_0"))
            tryVerify(() => find(host, "devicesScreen") !== null)
            verify(find(host, "devicesScreen") !== first)
            tryVerify(() => find(host, "deviceRow_p7") !== null, 5000)
            compare(fleetLoads(), loads + 1, "the new fleet screen loads afresh")
        }

        function test_appearanceMenu() {
            const host = showDashboard()
            const button = find(host, "appearanceButton")
            compare(button.iconName, "brightnessAuto")
            mouseClick(button)
            const menu = findChild(button, "appearanceMenu")
            tryCompare(menu, "opened", true)
            const labels = ["System", "Light", "Dark"]
            for (let i = 0; i < 3; ++i) {
                const entry = menu.itemAt(i)
                compare(entry.text, labels[i])
                compare(entry.height, 48)
                verify(entry.checkable)
                compare(entry.checked, i === 0)
            }

            mouseClick(menu.itemAt(2))
            compare(ThemeController.mode, ThemeController.Dark)
            compare(button.iconName, "darkMode")
            tryVerify(() => !menu.visible)

            mouseClick(button)
            tryCompare(menu, "opened", true)
            compare(menu.itemAt(0).checked, false)
            compare(menu.itemAt(2).checked, true)
            mouseClick(menu.itemAt(1))
            compare(ThemeController.mode, ThemeController.Light)
            compare(button.iconName, "lightMode")
        }

        // The entry of the mode already in force notifies nobody and stays checked.
        function test_choosingTheCurrentModeChangesNothing() {
            ThemeController.setMode(ThemeController.Dark)
            const host = showDashboard()
            themeChanges.clear()
            const button = find(host, "appearanceButton")
            mouseClick(button)
            const menu = findChild(button, "appearanceMenu")
            tryCompare(menu, "opened", true)
            mouseClick(menu.itemAt(2))
            tryVerify(() => !menu.visible)
            compare(themeChanges.count, 0)
            compare(ThemeController.mode, ThemeController.Dark)
            verify(menu.itemAt(2).checked)
            verify(!menu.itemAt(0).checked)
        }

        // After the first frame the dashboard starts the server and then the update check, once;
        // a dashboard gone before its first frame starts neither.
        function test_startupHooksRunOnceAfterTheFirstFrame() {
            TestSupervisor.stop()
            compare(Supervisor.postgresStatus, "stopped")
            TestFleet.reset()
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("GET", "/api/panel/update", 200, '{"available":false}')

            const gone = createTemporaryObject(loaderHostComponent, top)
            verify(gone.loader.item)
            gone.loader.active = false
            waitForRendering(gone.contentItem)
            wait(500)
            compare(Supervisor.postgresStatus, "stopped")
            compare(updateChecks(), 0)

            supervisorChanges.clear()
            const host = showDashboard()
            waitForStartupDuties()
            compare(supervisorChanges.count, 2, "starting, then running")
            // More frames (a resize across 720, a change of destination) start nothing again.
            host.width = 600
            tryVerify(() => shown(host, "bottomBar"))
            mouseClick(find(host, "barDestination_2"))
            host.width = 900
            waitForRendering(host.contentItem)
            wait(300)
            compare(updateChecks(), 1)
            compare(supervisorChanges.count, 2)
        }

        function test_healthPill_data() {
            return [
                { tag: "stopped", status: "stopped", label: "Panel degraded", dot: "#f44336" },
                { tag: "failed", status: "failed", label: "Panel degraded", dot: "#f44336" },
                { tag: "starting", status: "starting", label: "Panel degraded", dot: "#ffc107" },
                { tag: "restarting", status: "restarting", label: "Panel degraded", dot: "#ffc107" },
                { tag: "running", status: "running", label: "Panel healthy", dot: "#4caf50" }
            ]
        }
        function test_healthPill(data) {
            const host = showDashboard()
            waitForStartupDuties()
            TestSupervisor.setStatus(data.status)
            const pill = find(host, "healthPill")
            compare(findChild(pill, "pillLabel").text, data.label)
            verify(Qt.colorEqual(findChild(pill, "pillDot").color, data.dot))
        }

        // The server coming up, as the administrator sees it: red, amber, then green. Each
        // notification redraws the pill, also one that repeats the status.
        function test_healthPillFollowsTheServerComingUp() {
            const host = showDashboard()
            waitForStartupDuties()
            const pill = find(host, "healthPill")
            const label = findChild(pill, "pillLabel")
            const dot = findChild(pill, "pillDot")
            TestSupervisor.setStatus("failed")
            compare(label.text, "Panel degraded")
            verify(Qt.colorEqual(dot.color, "#f44336"))
            TestSupervisor.setStatus("starting")
            compare(label.text, "Panel degraded")
            verify(Qt.colorEqual(dot.color, "#ffc107"))
            TestSupervisor.setStatus("running")
            compare(label.text, "Panel healthy")
            verify(Qt.colorEqual(dot.color, "#4caf50"))
            // The pill sits at the right of the title bar, 8 pixels from its neighbours.
            const button = find(host, "appearanceButton")
            compare(pill.mapToItem(host.contentItem, 0, 0).x,
                    button.mapToItem(host.contentItem, 0, 0).x + button.width + 8)
        }

        // The overlay lies over the body (rail and screen) exactly while an update downloads or
        // installs; the title bar and the bottom bar stay uncovered.
        function test_updateOverlay_data() {
            return [
                { tag: "wide", width: 1000 },
                { tag: "narrow", width: 600 }
            ]
        }
        function test_updateOverlay(data) {
            const host = showDashboard(data.width)
            waitForStartupDuties()
            const loader = find(host, "updateOverlayLoader")
            compare(loader.item, null)

            TestUpdate.setState(UpdateController.Downloading, 0.25, "")
            const overlay = find(host, "updateOverlay")
            verify(overlay, "shown at once")
            const body = find(host, "dashboardBody")
            const origin = overlay.mapToItem(host.contentItem, 0, 0)
            compare(origin.y, find(host, "titleBar").height)
            compare(origin.x, 0)
            compare(overlay.width, host.width)
            compare(overlay.height, body.height)
            if (data.width < 720)
                compare(origin.y + overlay.height, find(host, "bottomBar").mapToItem(host.contentItem, 0, 0).y)
            else
                compare(origin.y + overlay.height, host.height)

            TestUpdate.setState(UpdateController.Applying, 1, "Installing update 2.0.0 — the app will restart.")
            verify(loader.item)
            TestUpdate.setState(UpdateController.Failed, 0, "The update could not be installed.")
            compare(loader.item, null, "gone at once")
            for (const phase of [UpdateController.Idle, UpdateController.Checking,
                                 UpdateController.UpToDate, UpdateController.Downloading]) {
                TestUpdate.setState(phase, 0, "")
                compare(loader.item !== null, phase === UpdateController.Downloading)
            }
        }

        function test_reportsAndSettingsDestinations() {
            const host = showDashboard()
            mouseClick(find(host, "railDestination_1"))
            tryVerify(() => shown(host, "reportsScreen"))
            tryVerify(() => find(host, "devicesScreen") === null)
            mouseClick(find(host, "railDestination_2"))
            tryVerify(() => shown(host, "settingsScreen"))
            tryVerify(() => find(host, "reportsScreen") === null)
        }

        // The History destination: the empty state, then the record newest first, narrowed by
        // text and by action (each change read again from the database).
        function test_historyDestination() {
            const host = showDashboard()
            mouseClick(find(host, "railDestination_3"))
            tryVerify(() => shown(host, "historyEmpty"), 5000)
            verify(!find(host, "historyExport").enabled)

            TestFleet.record("p7", "command", "LOCK", "sent")
            TestFleet.record("tc1", "wipe", "", "ApiException(503): down")
            TestFleet.record("", "enrollment", "", "sent")
            keyClick(Qt.Key_F5)
            tryVerify(() => shown(host, "historyList"), 5000)
            const list = find(host, "historyList")
            compare(list.count, 3)
            waitForRendering(list)
            const rows = Array.from(list.contentItem.children).filter(r => r.actionLabel !== undefined)
                .sort((a, b) => a.y - b.y)
            compare(rows.map(r => r.actionLabel), ["Enrollment token", "Wipe", "Command"])
            verify(find(host, "historyExport").enabled)
            // A failure in the error colour, a sent one in the secondary text colour.
            const outcomes = rows.map(r => findChild(r, "historyOutcome"))
            verify(Qt.colorEqual(outcomes[1].color, Theme.error))
            verify(Qt.colorEqual(outcomes[2].color, Theme.onSurfaceVariant))

            const screen = find(host, "historyScreen")
            screen.controller.setFilterText("TC1")
            tryCompare(screen.controller, "count", 1)
            screen.controller.setFilterText("")
            tryCompare(screen.controller, "count", 3)
            const actions = find(host, "historyActionFilter")
            compare(actions.count, 8) // "All actions" and the seven actions
            compare(actions.textAt(0), "All actions")
            screen.controller.setAction("command")
            tryCompare(screen.controller, "count", 1)
            compare(actions.currentIndex, 1)
            screen.controller.setFilterText("nothing like it")
            tryVerify(() => shown(host, "historyEmpty"))
            compare(find(host, "historyEmpty").text, "No entry matches the filter.")
        }

        function test_statusPillGeometryAndColours() {
            ThemeController.setMode(ThemeController.Light)
            tryCompare(Theme, "_blend", 0, 1000)
            const pill = createTemporaryObject(pillComponent, top)
            const label = findChild(pill, "pillLabel")
            const dot = findChild(pill, "pillDot")
            const background = findChild(pill, "pillBackground")
            compare(label.text, "Panel healthy")
            compare(label.font.pixelSize, Theme.bodySmall.pixelSize)
            verify(Qt.colorEqual(dot.color, "#4caf50"))
            compare(dot.width, 8)
            compare(dot.height, 8)
            compare(dot.radius, 4)
            // Padding 10 left and right, 5 top and bottom; a gap of 6 between dot and label.
            compare(pill.width, 10 + 8 + 6 + label.implicitWidth + 10)
            compare(pill.height, 5 + Math.max(8, label.implicitHeight) + 5)
            compare(dot.mapToItem(pill, 0, 0).x, 10)
            compare(label.mapToItem(pill, 0, 0).x, 10 + 8 + 6)
            // Fully rounded ends, surface container highest at 60 %, hairline outline variant.
            verify(background.radius >= pill.height / 2)
            verify(Qt.colorEqual(background.color, Qt.rgba(0xf5 / 255, 0xf5 / 255, 0xf7 / 255, 0.6)))
            compare(background.border.width, 1)
            verify(Qt.colorEqual(background.border.color, "#e5e5ea"))

            pill.color = "#f44336"
            verify(Qt.colorEqual(dot.color, "#f44336"))
        }
    }
}
