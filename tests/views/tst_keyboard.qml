import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Brevant
import BrevantTest

// The panel from the keyboard and as a screen reader reads it: the dashboard in a window that
// opens full pages as the panel's window does (focus goes back where it was when a page closes),
// driven by key events only; and every screen's accessibility tree, in which no control a person
// can operate may be without a name.
Item {
    id: top
    width: 1000
    height: 700

    readonly property string fleet: JSON.stringify({
        devices: [
            { name: "enterprises/LC01/devices/p7", hardwareInfo: { model: "Pixel 7" },
              softwareInfo: { androidVersion: "14" }, state: "ACTIVE",
              nonComplianceDetails: [{ settingName: "passwordPolicies" }] },
            { name: "enterprises/LC01/devices/tc1", hardwareInfo: { model: "TC52" },
              state: "LOST" },
            { name: "enterprises/LC01/devices/sm1", hardwareInfo: { model: "SM-A546B" },
              softwareInfo: { androidVersion: "13" } }
        ]
    })

    // Sixty devices, more than a window shows at once.
    readonly property string longFleet: {
        const devices = []
        for (let i = 0; i < 60; ++i) {
            const id = "d" + (i < 10 ? "0" : "") + i
            devices.push({ name: "enterprises/LC01/devices/" + id,
                           hardwareInfo: { model: "TC52 " + id }, state: "ACTIVE" })
        }
        return JSON.stringify({ devices: devices })
    }

    Component {
        id: hostComponent
        ApplicationWindow {
            width: 1000
            height: 700
            visible: true

            property var _focusBeforePage: []

            function showMessage(text) {
                snackbar.show(text)
            }
            function openPage(component, properties) {
                _focusBeforePage.push(activeFocusItem)
                return pages.push(component, properties || {})
            }
            function openDevicePage(deviceId) {
                return openPage(deviceControlPage, { deviceId: deviceId })
            }
            function openEnrollmentPage(properties) {
                return openPage(enrollmentPage, properties)
            }
            function closePage(page) {
                if (pages.currentItem !== page)
                    return
                pages.pop()
                const before = _focusBeforePage.pop()
                if (before)
                    before.forceActiveFocus()
            }
            Component {
                id: deviceControlPage
                DeviceControlScreen {}
            }
            Component {
                id: enrollmentPage
                EnrollFlow {}
            }

            StackView {
                id: pages
                objectName: "pages"
                anchors.fill: parent
                // Pages change at once: the test window draws no frames to run transitions on.
                pushEnter: null
                pushExit: null
                popEnter: null
                popExit: null
                initialItem: DashboardScreen {}
            }
            Snackbar {
                id: snackbar
            }
        }
    }

    Component {
        id: adminComponent
        ApplicationWindow {
            width: 800
            height: 600
            visible: true
            CreateAdminScreen {
                anchors.fill: parent
            }
        }
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function init() {
            TestFleet.reset()
        }

        function find(host, name) {
            return findChild(host.contentItem, name) || findChild(host, name)
        }

        function focused(host) {
            const item = host.activeFocusItem
            return item ? item.objectName : "(none)"
        }

        function isInside(item, ancestor) {
            for (; item; item = item.parent) {
                if (item === ancestor)
                    return true
            }
            return false
        }

        // The dashboard over `fleet`, with the fleet's rows shown.
        function showDashboard(fleet) {
            TestFleet.setReply("GET", "/api/devices", 200, fleet || top.fleet)
            const host = createTemporaryObject(hostComponent, top)
            verify(host)
            host.requestActivate()
            tryVerify(() => find(host, "deviceList") !== null, 5000)
            return host
        }

        // The focus ring a control draws with its background.
        function ringOf(control) {
            return findChild(control.background, "focusRing")
        }

        function noUnnamedControls(host, where) {
            compare(TestAccessibility.unnamedControls(host), [], where)
        }

        // The fleet opens with the search field focused; Tab goes on to the list; Ctrl+F comes
        // back to the field with its text selected, and typing filters the list.
        function test_ctrlFThenTypingFilters() {
            const host = showDashboard()
            const field = find(host, "searchField")
            tryVerify(() => field.activeFocus, 2000)
            keyClick(Qt.Key_Tab)
            compare(focused(host), "deviceRow_p7")
            verify(find(host, "deviceList").activeFocus)

            keyClick(Qt.Key_F, Qt.ControlModifier)
            verify(field.activeFocus)
            for (const ch of "pix")
                keyClick(ch)
            tryCompare(find(host, "deviceList"), "count", 1)
            verify(find(host, "deviceRow_p7") !== null)
            // Down goes from the field to the matches.
            keyClick(Qt.Key_Down)
            compare(focused(host), "deviceRow_p7")
        }

        // Tab follows reading order: title bar (appearance, health pill), the rail, then the
        // fleet's header button, search field and list; Shift+Tab walks back.
        function test_tabOrder() {
            const host = showDashboard()
            find(host, "appearanceButton").forceActiveFocus(Qt.TabFocusReason)
            const order = ["appearanceButton", "healthPill", "railDestination_0",
                           "railDestination_1", "railDestination_2", "railDestination_3",
                           "enrollButton",
                           "searchField", "deviceRow_p7"]
            const seen = [focused(host)]
            for (let i = 1; i < order.length; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(focused(host))
                if (focused(host) === "railDestination_1")
                    verify(find(host, "railDestination_1").visualFocus)
            }
            compare(seen, order)
            keyClick(Qt.Key_Backtab)
            compare(focused(host), "searchField")
        }

        // Up/Down/Home/End/PageUp/PageDown move the current row and keep it in view; Enter opens
        // the device's page, Escape goes back to the same row in the list.
        function test_listKeysOpenAndBack() {
            TestFleet.setReply("GET", "/api/policies/device-d59", 200, '{"policy":{}}')
            const host = showDashboard(top.longFleet)
            const list = find(host, "deviceList")
            list.forceActiveFocus(Qt.TabFocusReason)
            compare(list.currentIndex, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 2)
            keyClick(Qt.Key_Up)
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_PageDown)
            verify(list.currentIndex > 3, "a page down moves several rows")
            keyClick(Qt.Key_End)
            compare(list.currentIndex, 59)
            const last = find(host, "deviceRow_d59")
            verify(last !== null)
            tryVerify(() => last.y >= list.contentY && last.y + last.height <= list.contentY + list.height + 1)
            verify(ringOf(last).visible)
            keyClick(Qt.Key_PageUp)
            verify(list.currentIndex < 59)
            keyClick(Qt.Key_Home)
            compare(list.currentIndex, 0)
            tryVerify(() => list.atYBeginning)
            keyClick(Qt.Key_End)

            const pages = find(host, "pages")
            keyClick(Qt.Key_Return)
            tryCompare(pages, "depth", 2)
            compare(pages.currentItem.deviceId, "d59")
            // The page opens with the focus on its first control, the back arrow; Tab goes on to
            // "Apply", through the page's tabs and the assignment to the policy rows.
            tryVerify(() => focused(host) === "backButton")
            tryCompare(pages.currentItem.controller, "status", ViewStatus.Ready, 5000)
            const stops = []
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                stops.push(focused(host))
            }
            compare(stops, ["applyButton", "deviceTabs_Policy", "deviceTabs_Details",
                            "deviceTabs_History", "assignmentRow", "kioskModeSwitch"])
            verify(ringOf(host.activeFocusItem).visible)
            keyClick(Qt.Key_Space)
            verify(host.activeFocusItem.checked)
            keyClick(Qt.Key_Escape)
            tryCompare(pages, "depth", 1)
            tryVerify(() => list.activeFocus)
            compare(list.currentIndex, 59)
        }

        // Shift+F10 and the Menu key open the current row's actions with the first entry current;
        // Home and End go to its ends; Escape closes the menu. Choosing "Wipe" by keys shows the same dialog as the mouse, with
        // focus on "Cancel" and Tab kept inside it; Enter there sends nothing.
        function test_rowMenuAndWipeByKeys() {
            const host = showDashboard()
            const list = find(host, "deviceList")
            list.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            compare(focused(host), "deviceRow_tc1")
            const menu = findChild(find(host, "actionMenu_tc1"), "deviceMenu")

            keyClick(Qt.Key_F10, Qt.ShiftModifier)
            tryCompare(menu, "opened", true)
            compare(menu.currentIndex, 0)
            verify(ringOf(menu.itemAt(0)).visible)
            noUnnamedControls(host, "row menu")
            keyClick(Qt.Key_Escape)
            tryCompare(menu, "visible", false)
            tryVerify(() => list.activeFocus)

            keyClick(Qt.Key_Menu)
            tryCompare(menu, "opened", true)
            const codes = DeviceCommandMenu.entries.map(entry => entry.code)
            keyClick(Qt.Key_End)
            compare(menu.currentIndex, menu.count - 1)
            keyClick(Qt.Key_Home)
            compare(menu.currentIndex, 0)
            for (let i = 0; i < codes.indexOf("WIPE"); ++i)
                keyClick(Qt.Key_Down)
            compare(menu.itemAt(menu.currentIndex).objectName, "action_WIPE")
            keyClick(Qt.Key_Return)
            const dialog = find(host, "wipeDialog")
            tryCompare(dialog, "opened", true)
            const reject = findChild(dialog.footer, "dialogReject")
            const accept = findChild(dialog.footer, "dialogAccept")
            tryVerify(() => reject.activeFocus)
            verify(ringOf(reject).visible)
            noUnnamedControls(host, "wipe dialog")
            for (let i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab)
                verify(reject.activeFocus || accept.activeFocus, "Tab stays in the dialog")
            }
            if (accept.activeFocus)
                keyClick(Qt.Key_Tab)
            verify(reject.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            wait(200)
            compare(TestFleet.requests().filter(r => r.startsWith("POST")), [])
        }

        // After a row command the fleet loads again with the focus back on that row, its ring
        // shown; a reload that fails puts the focus on "Retry".
        function test_focusKeepsTheUsersPlace() {
            const host = showDashboard()
            const list = find(host, "deviceList")
            list.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            compare(focused(host), "deviceRow_tc1")
            const code = DeviceCommandMenu.entries[0].code
            TestFleet.setReply("POST", "/api/devices/tc1/command", 200, '{"name":"op/1"}')
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet, 300)
            keyClick(Qt.Key_Menu)
            const menu = findChild(find(host, "actionMenu_tc1"), "deviceMenu")
            tryCompare(menu, "opened", true)
            keyClick(Qt.Key_Return)
            tryVerify(() => find(host, "devicesProgress") !== null, 2000)
            tryVerify(() => find(host, "deviceList") !== null, 5000)
            tryVerify(() => focused(host) === "deviceRow_tc1", 2000, focused(host))
            verify(find(host, "deviceList") !== list)
            verify(ringOf(find(host, "deviceRow_tc1")).visible)
            verify(TestFleet.requests().some(r => r.startsWith("POST /api/devices/tc1/command")))

            TestFleet.setReply("GET", "/api/devices", 500, '{"detail":"boom"}', 200)
            keyClick(Qt.Key_F5)
            tryVerify(() => find(host, "devicesErrorAction") !== null, 5000)
            const retry = find(host, "devicesErrorAction")
            tryVerify(() => retry.activeFocus, 2000, focused(host))
            verify(retry.visualFocus)
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            keyClick(Qt.Key_Return)
            tryVerify(() => find(host, "deviceList") !== null, 5000)
        }

        // Ctrl+1/2/3 choose the destinations; F5 loads the screen's data again.
        function test_destinationsAndReload() {
            const host = showDashboard()
            const dashboard = find(host, "dashboardScreen")
            keyClick(Qt.Key_F5)
            tryVerify(() => TestFleet.requests().filter(r => r === "GET /api/devices").length === 2, 3000)
            tryVerify(() => find(host, "deviceList") !== null, 5000)
            keyClick(Qt.Key_2, Qt.ControlModifier)
            compare(dashboard.currentIndex, 1)
            tryVerify(() => find(host, "reportsScreen") !== null)
            keyClick(Qt.Key_3, Qt.ControlModifier)
            compare(dashboard.currentIndex, 2)
            keyClick(Qt.Key_1, Qt.ControlModifier)
            compare(dashboard.currentIndex, 0)
            // The fleet comes back with its search field focused.
            tryVerify(() => find(host, "searchField") !== null && find(host, "searchField").activeFocus, 5000)
        }

        // Rows read "{name}, {user or Unassigned}, Android {v}, {state}"; icon-only buttons their
        // tooltip, a row's with its device; the health pill its label; a load in progress is busy; a failure shown in place
        // is a notification (what a screen reader reads out as it appears).
        function test_whatAScreenReaderReads() {
            TestFleet.assign("p7", "Ann Lee", "")
            const host = showDashboard()
            compare(TestAccessibility.read(find(host, "deviceRow_p7")).name,
                    "Pixel 7, Ann Lee, Android 14, ACTIVE")
            compare(TestAccessibility.read(find(host, "deviceRow_tc1")).name,
                    "TC52, Unassigned, LOST")
            compare(TestAccessibility.read(find(host, "deviceRow_sm1")).role, "ListItem")
            const more = TestAccessibility.read(find(host, "actionMenu_p7"))
            compare(more.role, "Button")
            // The row's own buttons name their device: two rows may share a name.
            compare(more.name, "Actions for Pixel 7")
            compare(TestAccessibility.read(find(host, "selectBox_p7")).name, "Select Pixel 7 (p7)")
            compare(TestAccessibility.read(find(host, "appearanceButton")).name, "Appearance")
            const pill = find(host, "healthPill")
            compare(TestAccessibility.read(pill).name, pill.label)

            TestFleet.setReply("GET", "/api/devices", 500, '{"detail":"boom"}', 400)
            keyClick(Qt.Key_F5)
            tryVerify(() => find(host, "devicesProgress") !== null, 2000)
            const spinner = TestAccessibility.read(find(host, "devicesProgress").children[0])
            compare(spinner.role, "ProgressBar")
            verify(spinner.busy)
            verify(spinner.name !== "")
            tryVerify(() => find(host, "devicesErrorText") !== null, 5000)
            const error = TestAccessibility.read(findChild(find(host, "devicesErrorText"), "announcement"))
            compare(error.role, "Notification")
            compare(error.name, "Failed to load devices: ApiException(500): boom")
        }

        // Each screen, and the dialogs and menus on it: every control shown has a name.
        function test_everyControlHasAName() {
            TestFleet.setReply("GET", "/api/policies/device-p7", 200, '{"policy":{}}')
            TestFleet.setReply("POST", "/api/enrollment-token", 200,
                               JSON.stringify({ qr_code: "payload", token_value: "T",
                                                expires: "2030-01-01T00:00:00Z" }))
            const host = showDashboard()
            verify(TestAccessibility.controls(host).length > 8)
            noUnnamedControls(host, "fleet")
            mouseClick(find(host, "appearanceButton"))
            tryCompare(find(host, "appearanceMenu"), "opened", true)
            noUnnamedControls(host, "appearance menu")
            keyClick(Qt.Key_Escape)
            tryCompare(find(host, "appearanceMenu"), "visible", false)

            keyClick(Qt.Key_2, Qt.ControlModifier)
            tryVerify(() => find(host, "reportList") !== null, 5000)
            tryVerify(() => find(host, "attentionRow_p7") !== null, 5000)
            noUnnamedControls(host, "reports")
            keyClick(Qt.Key_3, Qt.ControlModifier)
            tryVerify(() => find(host, "checkForUpdates") !== null)
            noUnnamedControls(host, "settings")
            host.width = 600
            tryVerify(() => find(host, "bottomBar") !== null)
            noUnnamedControls(host, "bottom bar")
            host.width = 1000

            keyClick(Qt.Key_1, Qt.ControlModifier)
            tryVerify(() => find(host, "deviceRow_p7") !== null, 5000)
            const pages = find(host, "pages")
            host.openDevicePage("p7")
            tryCompare(pages.currentItem.controller, "status", ViewStatus.Ready, 5000)
            noUnnamedControls(host, "device page")
            const dialog = findChild(pages.currentItem, "assignDialog")
            dialog.open()
            tryCompare(dialog, "opened", true)
            tryVerify(() => findChild(dialog, "assignName").activeFocus)
            noUnnamedControls(host, "assign dialog")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            keyClick(Qt.Key_Escape)
            tryCompare(pages, "depth", 1)

            keyClick(Qt.Key_Tab) // away from the search field, then Enter on "Enroll device"
            find(host, "enrollButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryCompare(pages, "depth", 2)
            tryVerify(() => find(host, "qrView") !== null, 5000)
            noUnnamedControls(host, "enrollment")
            keyClick(Qt.Key_Escape)
            tryCompare(pages, "depth", 1)
        }

        // The wizard's administrator step starts in its first field; its controls are named.
        function test_wizardStartsInItsFirstField() {
            const host = createTemporaryObject(adminComponent, top)
            host.requestActivate()
            tryVerify(() => find(host, "adminName").activeFocus)
            noUnnamedControls(host, "administrator step")
        }
    }
}
