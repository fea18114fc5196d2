import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Brevant
import BrevantTest

// The fleet screen in a window of its own that shows transient messages as the panel's window
// does, over the runner's test Central and database.
Item {
    id: top
    width: 800
    height: 600

    readonly property string fleet: JSON.stringify({
        devices: [
            { name: "enterprises/LC01/devices/p7", hardwareInfo: { model: "Pixel 7" },
              softwareInfo: { androidVersion: "14" }, state: "ACTIVE" },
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
            width: 800
            height: 600
            visible: true

            function showMessage(text) {
                snackbar.show(text)
            }

            // Full pages above the fleet, as the panel's window opens them.
            function openPage(component, properties) {
                return pages.push(component, properties || {})
            }
            function openDevicePage(deviceId) {
                return openPage(deviceControlPage, { deviceId: deviceId })
            }
            function openEnrollmentPage(properties) {
                return openPage(enrollmentPage, properties)
            }
            Component {
                id: deviceControlPage
                DeviceControlScreen {}
            }
            Component {
                id: enrollmentPage
                EnrollFlow {}
            }
            function closePage(page) {
                if (pages.currentItem === page)
                    pages.pop()
            }

            StackView {
                id: pages
                objectName: "pages"
                anchors.fill: parent
                initialItem: DevicesScreen {}
            }
            Snackbar {
                id: snackbar
            }
        }
    }

    TestCase {
        name: "DevicesScreen"
        when: windowShown

        function init() {
            TestFleet.reset()
        }

        function showScreen() {
            const host = createTemporaryObject(hostComponent, top)
            verify(host)
            return host
        }

        // An item of the window by objectName: list rows are only reachable through the visual
        // tree, popups only through their owners.
        function find(host, name) {
            return findChild(host.contentItem, name) || findChild(host, name)
        }

        function waitForRow(host, deviceId) {
            tryVerify(() => find(host, "deviceRow_" + deviceId) !== null, 5000)
            return find(host, "deviceRow_" + deviceId)
        }

        function messageOf(host) {
            return find(host, "snackbar").shown ? find(host, "snackbarText").text : ""
        }

        // Opens the row's action menu and chooses the entry with this code.
        function choose(host, deviceId, code) {
            const button = find(host, "actionMenu_" + deviceId)
            mouseClick(button)
            const menu = findChild(button, "deviceMenu")
            tryCompare(menu, "opened", true)
            const entry = findChild(menu, "action_" + code)
            verify(entry)
            mouseClick(entry)
            // (The row, and its menu, may already be gone for a reload.)
            tryVerify(() => !menu || !menu.visible, 2000)
        }

        function openWipeDialog(host, deviceId) {
            choose(host, deviceId, "WIPE")
            const dialog = find(host, "wipeDialog")
            tryCompare(dialog, "opened", true)
            const row = find(host, "deviceRow_" + deviceId)
            compare(findChild(dialog, "dialogTitle").text,
                    "Wipe " + row.friendlyName + " (" + deviceId + ")?")
            compare(findChild(dialog, "dialogText").text,
                    "This factory-resets the device and removes it from management. This cannot be undone.")
            return dialog
        }

        function test_emptyFleet() {
            TestFleet.setReply("GET", "/api/devices", 200, '{"devices":[]}')
            const host = showScreen()
            tryVerify(() => find(host, "devicesEmptyText") !== null, 5000)
            compare(find(host, "devicesEmptyText").text,
                    "No devices enrolled yet. Tap “Enroll device”.")
            compare(find(host, "searchField"), null)
            verify(find(host, "enrollButton").enabled)
        }

        function test_noMatchRepeatsTheQueryAsTyped() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            const host = showScreen()
            waitForRow(host, "p7")
            const field = find(host, "searchField")
            verify(field)
            mouseClick(field)
            for (const ch of "  Zebra X ")
                keyClick(ch)
            tryVerify(() => find(host, "devicesNoMatchText") !== null, 2000)
            compare(find(host, "devicesNoMatchText").text, "No devices match “  Zebra X ”.")

            // Clearing the field shows every device again.
            mouseClick(findChild(field, "clearButton"))
            waitForRow(host, "sm1")
            compare(field.text, "")
        }

        function test_rows() {
            TestFleet.assign("p7", "Ann Lee", "ann@corp.example")
            TestFleet.assign("tc1", "Bob", "")
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            const host = showScreen()

            const p7 = waitForRow(host, "p7")
            compare(findChild(p7, "deviceTitle").text, "Pixel 7")
            compare(findChild(p7, "deviceAssignment").text, "Ann Lee · ann@corp.example")
            verify(!findChild(p7, "deviceAssignment").font.italic)
            verify(findChild(p7, "deviceAndroid").visible)
            compare(findChild(p7, "deviceAndroid").text, "Android 14")
            compare(findChild(p7, "deviceState").text, "ACTIVE")

            const tc1 = waitForRow(host, "tc1")
            compare(findChild(tc1, "deviceAssignment").text, "Bob")
            verify(!findChild(tc1, "deviceAndroid").visible)
            compare(findChild(tc1, "deviceState").text, "LOST")

            const sm1 = waitForRow(host, "sm1")
            const unassigned = findChild(sm1, "deviceAssignment")
            compare(unassigned.text, "Unassigned")
            verify(unassigned.font.italic)
            verify(Qt.colorEqual(unassigned.color, Theme.onSurfaceVariant))
            compare(findChild(sm1, "deviceState").text, "")
        }

        // Selecting rows shows the selection bar; Ctrl+A selects every device the search shows,
        // Escape clears; an action goes to every selected device and ends in one summary with
        // the failed devices and "Retry failed".
        function test_selectionBarSendsToEverySelectedDevice() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("POST", "/api/devices/p7/command", 200, '{"name":"op/1"}')
            TestFleet.setReply("POST", "/api/devices/tc1/command", 409,
                               '{"detail":"Device tc1 is not reachable"}')
            TestFleet.setReply("POST", "/api/devices/sm1/command", 200, '{"name":"op/2"}')
            const host = showScreen()
            const tc1 = waitForRow(host, "tc1")
            const bar = find(host, "selectionBar")
            // The bar keeps its place while nothing is selected, its actions waiting.
            verify(bar.visible)
            compare(findChild(bar, "selectedCount").text, "0 selected")
            verify(!findChild(bar, "bulk_LOCK").enabled)
            const box = findChild(tc1, "selectBox_tc1")
            verify(!box.visible)
            mouseMove(tc1, 40, tc1.height / 2)
            tryCompare(box, "visible", true)
            mouseClick(box)
            tryCompare(bar, "visible", true)
            compare(findChild(bar, "selectedCount").text, "1 selected")
            compare(findChild(bar, "selectAllMatching").text, "Select all 3 matching")
            // Every row shows its box while something is selected.
            verify(findChild(waitForRow(host, "p7"), "selectBox_p7").visible)

            // From the list, Ctrl+A and Escape.
            host.requestActivate()
            tryVerify(() => host.active)
            const list = find(host, "deviceList")
            list.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => list.activeFocus)
            waitForRendering(list)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            tryCompare(findChild(bar, "selectedCount"), "text", "3 selected")
            verify(!findChild(bar, "selectAllMatching").visible)
            keyClick(Qt.Key_Escape)
            tryCompare(findChild(bar, "selectedCount"), "text", "0 selected")

            mouseMove(tc1, 40, tc1.height / 2)
            mouseClick(box)
            tryCompare(findChild(bar, "selectedCount"), "text", "1 selected")
            waitForRendering(bar) // the bar's buttons have moved into place
            mouseClick(findChild(bar, "selectAllMatching"))
            tryCompare(findChild(bar, "selectedCount"), "text", "3 selected")
            waitForRendering(bar)
            const labels = []
            for (const code of ["LOCK", "REBOOT", "RESET_PASSWORD", "START_LOST_MODE",
                                "STOP_LOST_MODE", "WIPE"])
                labels.push(findChild(bar, "bulk_" + code).text)
            compare(labels, ["Lock", "Reboot", "Reset passcode", "Start lost mode",
                             "Stop lost mode", "Wipe…"])

            mouseClick(findChild(bar, "bulk_LOCK"))
            const confirm = find(host, "bulkConfirmDialog")
            tryCompare(confirm, "opened", true)
            compare(findChild(confirm, "dialogTitle").text, "Lock 3 devices?")
            mouseClick(findChild(confirm.footer, "dialogAccept"))
            tryCompare(findChild(bar, "bulkSummary"), "text", "LOCK sent to 2 of 3 devices.", 15000)
            verify(findChild(bar, "bulkRetry").visible)
            const failures = findChild(bar, "bulkFailures")
            compare(failures.count, 1)
            // The failed device by name and ID, with its failure.
            const failed = findChild(failures, "bulkFailure_tc1")
            compare(findChild(failed, "failureName").text, "TC52")
            compare(findChild(failed, "failureId").text, "tc1")
            compare(findChild(failed, "failureText").text,
                    "ApiException(409): Device tc1 is not reachable")
            waitForRow(host, "tc1")
            const requests = TestFleet.requests()
            compare(requests.filter(r => r === "GET /api/devices").length, 2) // one reload
            compare(requests.filter(r => r.startsWith("POST")).sort(),
                    ['POST /api/devices/p7/command {"type":"LOCK"}',
                     'POST /api/devices/sm1/command {"type":"LOCK"}',
                     'POST /api/devices/tc1/command {"type":"LOCK"}'])

            // Retry goes to the failed device only.
            TestFleet.setReply("POST", "/api/devices/tc1/command", 200, '{"name":"op/3"}')
            waitForRendering(bar)
            // The button's own click: a simulated mouse click on it is lost in about half of the
            // runs of this file (never when the test runs alone), cause still open.
            findChild(bar, "bulkRetry").clicked()
            tryCompare(findChild(bar, "bulkSummary"), "text", "LOCK sent to 1 of 1 device.", 15000)
            compare(TestFleet.requests().slice(requests.length).filter(r => r.startsWith("POST")),
                    ['POST /api/devices/tc1/command {"type":"LOCK"}'])
            mouseClick(findChild(bar, "bulkClose"))
            tryCompare(findChild(bar, "selectedCount"), "text", "3 selected")
        }

        // Every command to many devices asks first, with the action and the count; a double
        // click on an action sends nothing, the bar's buttons never move under the pointer and
        // the list does not move when devices are selected.
        function test_bulkCommandsAskFirst_data() {
            return [
                { tag: "lock", code: "LOCK", title: "Lock 3 devices?", label: "Lock" },
                { tag: "reboot", code: "REBOOT", title: "Reboot 3 devices?", label: "Reboot" },
                { tag: "reset passcode", code: "RESET_PASSWORD",
                  title: "Reset the passcode of 3 devices?", label: "Reset passcode" },
                { tag: "start lost mode", code: "START_LOST_MODE",
                  title: "Start lost mode on 3 devices?", label: "Start lost mode" },
                { tag: "stop lost mode", code: "STOP_LOST_MODE",
                  title: "Stop lost mode on 3 devices?", label: "Stop lost mode" }
            ]
        }
        function test_bulkCommandsAskFirst(data) {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            for (const id of ["p7", "tc1", "sm1"])
                TestFleet.setReply("POST", "/api/devices/" + id + "/command", 200, "{}")
            const host = showScreen()
            const tc1 = waitForRow(host, "tc1")
            const bar = find(host, "selectionBar")
            waitForRendering(bar)
            const list = find(host, "deviceList")
            const rowY = tc1.mapToItem(host.contentItem, 0, 0).y
            const positions = () => ["bulk_LOCK", "bulk_REBOOT", "bulk_RESET_PASSWORD",
                                     "bulk_START_LOST_MODE", "bulk_STOP_LOST_MODE", "bulk_WIPE",
                                     "clearSelection"].map(name => {
                const p = findChild(bar, name).mapToItem(host.contentItem, 0, 0)
                return p.x + "," + p.y
            })
            const before = positions()

            // One device, then all of them: "Select all 3 matching" goes, nothing else moves.
            mouseMove(tc1, 40, tc1.height / 2)
            mouseClick(findChild(tc1, "selectBox_tc1"))
            tryCompare(findChild(bar, "selectedCount"), "text", "1 selected")
            verify(findChild(bar, "selectAllMatching").visible)
            waitForRendering(bar)
            compare(positions(), before)
            mouseClick(findChild(bar, "selectAllMatching"))
            tryCompare(findChild(bar, "selectedCount"), "text", "3 selected")
            tryCompare(findChild(bar, "selectAllMatching"), "visible", false)
            waitForRendering(bar)
            compare(positions(), before)
            compare(tc1.mapToItem(host.contentItem, 0, 0).y, rowY)

            // A double click on the action opens the question and sends nothing.
            const action = findChild(bar, "bulk_" + data.code)
            mouseDoubleClickSequence(action)
            const confirm = find(host, "bulkConfirmDialog")
            tryCompare(confirm, "opened", true)
            compare(findChild(confirm, "dialogTitle").text, data.title)
            compare(findChild(confirm.footer, "dialogAccept").text, data.label)
            wait(300)
            compare(TestFleet.requests().filter(r => r.startsWith("POST")), [])
            // Cancel (where focus starts) sends nothing either.
            keyClick(Qt.Key_Space)
            tryCompare(confirm, "visible", false)
            wait(200)
            compare(TestFleet.requests().filter(r => r.startsWith("POST")), [])

            // The keyboard reaches the same question.
            action.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(confirm, "opened", true)
            compare(findChild(confirm, "dialogTitle").text, data.title)
            mouseClick(findChild(confirm.footer, "dialogAccept"))
            tryCompare(findChild(bar, "bulkSummary"), "text",
                       data.code + " sent to 3 of 3 devices.", 5000)
            compare(TestFleet.requests().filter(r => r.startsWith("POST")).length, 3)
        }

        // The row's check box selects on the whole box and a 40 × 40 target around it; a click
        // there never opens the device.
        function test_checkBoxTarget_data() {
            return [
                { tag: "centre", dx: 0, dy: 0 },
                { tag: "top left of the target", dx: -18, dy: -18 },
                { tag: "bottom right of the target", dx: 18, dy: 18 },
                { tag: "left edge of the box", dx: -8, dy: 0 },
                { tag: "right edge of the box", dx: 8, dy: 0 }
            ]
        }
        function test_checkBoxTarget(data) {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            const host = showScreen()
            const tc1 = waitForRow(host, "tc1")
            const box = findChild(tc1, "selectBox_tc1")
            mouseMove(tc1, 40, tc1.height / 2)
            tryCompare(box, "visible", true)
            const bar = find(host, "selectionBar")
            mouseClick(box, box.width / 2 + data.dx, box.height / 2 + data.dy)
            tryCompare(findChild(bar, "selectedCount"), "text", "1 selected")
            verify(box.checked)
            compare(find(host, "pages").depth, 1)
            mouseClick(box, box.width / 2 + data.dx, box.height / 2 + data.dy)
            tryCompare(findChild(bar, "selectedCount"), "text", "0 selected")
            compare(find(host, "pages").depth, 1)
        }

        // After Cancel the summary offers the devices not sent to; the failed devices can be
        // copied by ID, and a failed device opens its page.
        function test_cancelledRunResumes() {
            TestFleet.setReply("GET", "/api/devices", 200, top.longFleet)
            for (let i = 0; i < 60; ++i) {
                const id = "d" + (i < 10 ? "0" : "") + i
                TestFleet.setReply("POST", "/api/devices/" + id + "/command",
                                   i === 0 ? 503 : 200,
                                   i === 0 ? '{"detail":"Device unreachable"}' : "{}", 300)
            }
            const host = showScreen()
            waitForRow(host, "d00")
            const screen = find(host, "devicesScreen")
            screen.controller.requestSelectAllVisible()
            tryCompare(screen.controller, "selectedCount", 60)
            screen.controller.requestBulkAction("LOCK", 60)
            const bar = find(host, "selectionBar")
            tryCompare(findChild(bar, "bulkCancel"), "visible", true)
            mouseClick(findChild(bar, "bulkCancel"))
            const resume = findChild(bar, "bulkSendNotSent")
            tryCompare(resume, "visible", true, 5000)
            const notSent = screen.controller.bulkNotSentCount
            verify(notSent > 0 && notSent < 60)
            compare(resume.text, "Send to the " + notSent + " not sent")
            const sentBefore = TestFleet.requests().filter(r => r.startsWith("POST"))
            waitForRendering(bar)
            mouseClick(resume)
            tryCompare(findChild(bar, "bulkSummary"), "text",
                       "LOCK sent to " + notSent + " of " + notSent + " devices.", 10000)
            const posts = TestFleet.requests().filter(r => r.startsWith("POST"))
            compare(posts.length, 60)
            compare(new Set(posts).size, 60)
            verify(sentBefore.every(r => posts.indexOf(r) >= 0))
        }

        // The failed devices: "Copy IDs" puts their IDs on the clipboard, a row opens its device.
        function test_failedDevicesOpenAndCopy() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("POST", "/api/devices/p7/command", 503, '{"detail":"Down"}')
            TestFleet.setReply("POST", "/api/devices/tc1/command", 503, '{"detail":"Down"}')
            TestFleet.setReply("POST", "/api/devices/sm1/command", 200, "{}")
            const host = showScreen()
            waitForRow(host, "p7")
            const screen = find(host, "devicesScreen")
            screen.controller.requestSelectAllVisible()
            tryCompare(screen.controller, "selectedCount", 3)
            screen.controller.requestBulkAction("REBOOT", 3)
            const bar = find(host, "selectionBar")
            tryCompare(findChild(bar, "bulkSummary"), "text", "REBOOT sent to 1 of 3 devices.", 5000)
            waitForRendering(bar)
            mouseClick(findChild(bar, "bulkCopyIds"))
            compare(TestFleet.clipboardText(), "p7\ntc1")
            const failures = findChild(bar, "bulkFailures")
            mouseClick(findChild(failures, "bulkFailure_tc1"))
            tryCompare(find(host, "pages"), "depth", 2)
            compare(find(host, "pages").currentItem.deviceId, "tc1")
        }

        // The wipe of many waits for the count to be typed; Escape sends nothing.
        function test_bulkWipeWantsTheCountTyped() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            for (const id of ["p7", "tc1", "sm1"])
                TestFleet.setReply("POST", "/api/devices/" + id + "/wipe", 200, "{}")
            const host = showScreen()
            waitForRow(host, "p7")
            host.requestActivate()
            tryVerify(() => host.active)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            const bar = find(host, "selectionBar")
            tryCompare(bar, "visible", true)
            tryCompare(findChild(bar, "selectedCount"), "text", "3 selected")

            const dialog = find(host, "bulkWipeDialog")
            waitForRendering(bar) // the actions have moved into place
            mouseClick(findChild(bar, "bulk_WIPE"))
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog, "dialogTitle").text, "Wipe 3 devices?")
            const field = findChild(dialog, "bulkWipeCount")
            compare(field.label, "Type 3 to wipe 3 devices")
            const accept = findChild(dialog.footer, "dialogAccept")
            verify(!accept.enabled)
            keyClick(Qt.Key_2)
            verify(!accept.enabled)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_3)
            verify(accept.enabled)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            wait(200)
            compare(TestFleet.requests(), ["GET /api/devices"])

            mouseClick(findChild(bar, "bulk_WIPE"))
            tryCompare(dialog, "opened", true)
            verify(!accept.enabled) // the field starts empty again
            keyClick(Qt.Key_3)
            mouseClick(accept)
            tryCompare(findChild(bar, "bulkSummary"), "text", "WIPE sent to 3 of 3 devices.", 5000)
            compare(TestFleet.requests().filter(r => r.startsWith("POST")).sort(),
                    ["POST /api/devices/p7/wipe", "POST /api/devices/sm1/wipe",
                     "POST /api/devices/tc1/wipe"])
        }

        function test_wipeCancelSendsNothing() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            const host = showScreen()
            waitForRow(host, "tc1")
            const dialog = openWipeDialog(host, "tc1")
            mouseClick(findChild(dialog.footer, "dialogReject"))
            tryCompare(dialog, "visible", false)
            wait(300)
            compare(TestFleet.requests(), ["GET /api/devices"])
            compare(messageOf(host), "")

            // Pressing Escape, or clicking beside the dialog, closes it the same way.
            openWipeDialog(host, "tc1")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            // The keyboard is back on the device's row, not on the closed menu.
            const list = find(host, "deviceList")
            tryVerify(() => list.activeFocus, 2000)
            compare(list.currentItem.deviceId, "tc1")
            openWipeDialog(host, "tc1")
            mouseClick(host.contentItem, 5, host.height - 5)
            tryCompare(dialog, "visible", false)
            wait(300)
            compare(TestFleet.requests(), ["GET /api/devices"])
            compare(messageOf(host), "")
        }

        function test_wipeConfirmedSendsTheWipe() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("POST", "/api/devices/tc1/wipe", 200, "{}")
            const host = showScreen()
            waitForRow(host, "tc1")
            const dialog = openWipeDialog(host, "tc1")
            const accept = findChild(dialog.footer, "dialogAccept")
            compare(accept.text, "Wipe")
            mouseClick(accept)
            tryVerify(() => messageOf(host) === "WIPE sent to device.", 5000)
            compare(TestFleet.requests(),
                    ["GET /api/devices", "POST /api/devices/tc1/wipe", "GET /api/devices"])
        }

        function test_lockReloadsThenTellsItWasSent() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("POST", "/api/devices/p7/command", 200, '{"name":"op/1"}')
            const host = showScreen()
            waitForRow(host, "p7")
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet, 400)
            choose(host, "p7", "LOCK")

            // The list gives way to the progress indicator while the fleet is fetched again, and
            // the message waits for the reload.
            tryVerify(() => find(host, "devicesProgress") !== null, 2000)
            compare(find(host, "searchField"), null)
            compare(messageOf(host), "")
            waitForRow(host, "p7")
            tryCompare(find(host, "snackbarText"), "text", "LOCK sent to device.")
            verify(find(host, "snackbar").shown)
            compare(TestFleet.requests(), ["GET /api/devices",
                                           'POST /api/devices/p7/command {"type":"LOCK"}',
                                           "GET /api/devices"])
        }

        function test_refusedCommandShowsTheFailureWithoutReload() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("POST", "/api/devices/sm1/command", 409,
                               '{"detail":"Device sm1 is not reachable"}')
            const host = showScreen()
            waitForRow(host, "sm1")
            choose(host, "sm1", "REBOOT")
            tryVerify(() => messageOf(host) === "ApiException(409): Device sm1 is not reachable", 5000)
            verify(find(host, "deviceRow_sm1") !== null)
            compare(TestFleet.requests(), ["GET /api/devices",
                                           'POST /api/devices/sm1/command {"type":"REBOOT"}'])
        }

        // Back from a device's page where a user was assigned: the list stays where it was
        // scrolled to, and the row shows the user.
        function test_comingBackKeepsTheScrollPosition() {
            TestFleet.setReply("GET", "/api/devices", 200, top.longFleet)
            TestFleet.setReply("GET", "/api/policies/device-d42", 200, '{"policy":{}}')
            const host = showScreen()
            waitForRow(host, "d00")
            const list = find(host, "deviceList")
            list.positionViewAtIndex(40, ListView.Beginning)
            const row = waitForRow(host, "d42")
            const scrolledTo = list.contentY
            verify(scrolledTo > 1000)
            compare(findChild(row, "deviceAssignment").text, "Unassigned")

            mouseClick(row)
            const pages = find(host, "pages")
            tryCompare(pages, "depth", 2)
            const page = pages.currentItem
            tryCompare(page.controller, "status", ViewStatus.Ready, 5000)
            const dialog = findChild(page, "assignDialog")
            findChild(page, "assignmentRow").clicked()
            tryCompare(dialog, "opened", true)
            findChild(dialog, "assignName").text = "Zoe Quinn"
            findChild(dialog, "dialogAccept").clicked()
            tryCompare(findChild(page, "assignmentRow"), "title", "Zoe Quinn", 5000)
            page.back()
            tryCompare(pages, "depth", 1)

            tryCompare(findChild(find(host, "deviceRow_d42"), "deviceAssignment"), "text",
                       "Zoe Quinn", 5000)
            compare(list.contentY, scrolledTo)
            verify(find(host, "deviceRow_d40") !== null)
            compare(TestFleet.requests().filter(r => r === "GET /api/devices").length, 1)
        }

        function test_loadErrorOffersRetry() {
            TestFleet.setReply("GET", "/api/devices", 401, '{"detail":"Invalid instance credentials."}')
            const host = showScreen()
            tryVerify(() => find(host, "devicesErrorText") !== null, 5000)
            compare(find(host, "devicesErrorText").text,
                    "Failed to load devices: ApiException(401): Invalid instance credentials.")
            verify(Qt.colorEqual(find(host, "devicesErrorText").color, Theme.error))
            compare(find(host, "searchField"), null)
            verify(find(host, "enrollButton").enabled)
            const retry = find(host, "devicesErrorAction")
            verify(retry.visible)
            compare(retry.text, "Retry")

            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            mouseClick(retry)
            waitForRow(host, "p7")
            verify(find(host, "searchField") !== null)
        }
    }
}
