import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Brevant
import BrevantTest

// The reports screen in a window with a page stack, over the runner's test Central.
Item {
    id: top
    width: 1000
    height: 1400

    function resource(id, model, android, state, hoursAgo, compliant) {
        const device = { name: "enterprises/LC01/devices/" + id, state: state }
        if (model !== null)
            device.hardwareInfo = { model: model }
        if (android !== "")
            device.softwareInfo = { androidVersion: android }
        if (hoursAgo !== null)
            device.lastStatusReportTime = new Date(Date.now() - hoursAgo * 3600 * 1000).toISOString()
        if (compliant === false)
            device.policyCompliant = false
        return device
    }

    Component {
        id: hostComponent
        ApplicationWindow {
            width: 1000
            height: 1400
            visible: true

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
            function showMessage(text) {}

            StackView {
                id: pages
                objectName: "pages"
                anchors.fill: parent
                // Pages change at once: the test window draws no frames to run transitions on.
                pushEnter: null
                pushExit: null
                popEnter: null
                popExit: null
                initialItem: ReportsScreen {}
            }
        }
    }

    TestCase {
        name: "ReportsScreen"
        when: windowShown

        function init() {
            TestFleet.reset()
        }

        function find(host, name) {
            return findChild(host.contentItem, name) || findChild(host, name)
        }

        function serve(devices, delayMs) {
            TestFleet.setReply("GET", "/api/devices", 200, JSON.stringify({ devices: devices }),
                               delayMs || 0)
        }

        function show() {
            const host = createTemporaryObject(hostComponent, top)
            verify(host)
            return host
        }

        function rows(host, card) {
            const out = []
            for (let i = 0; find(host, card + "Row" + i) !== null; ++i)
                out.push(find(host, card + "Row" + i + "Label").text + "="
                         + find(host, card + "Row" + i + "Count").text)
            return out
        }

        function test_oneHealthyDevice() {
            serve([top.resource("p7", "Pixel 7", "14", "ACTIVE", 1, true)])
            const host = show()
            tryVerify(() => find(host, "reportList") !== null, 5000)
            compare(find(host, "statTotalFigure").text, "1")
            compare(find(host, "statTotalLabel").text, "Total devices")
            compare(find(host, "statOnlineFigure").text, "1")
            compare(find(host, "statOnlineLabel").text, "Seen < 24h")
            compare(find(host, "statStaleFigure").text, "0")
            compare(find(host, "statNonCompliantFigure").text, "0")
            verify(Qt.colorEqual(find(host, "statNonCompliantIcon").color,
                                 find(host, "reportsScreen").green))
            compare(find(host, "statTotalFigure").font.pixelSize, 24)
            compare(find(host, "statTotalLabel").font.pixelSize, 12)
            compare(find(host, "statTotal").width, 180)
            compare(find(host, "complianceCardTitle").text, "Compliance & connectivity")
            compare(rows(host, "complianceCard"),
                    ["Compliant=1", "Non-compliant=0", "Seen < 24h=1", "Stale (24h+)=0"])
            compare(rows(host, "byStateCard"), ["Active=1"])
            compare(rows(host, "byAndroidCard"), ["Android 14=1"])
            compare(rows(host, "byModelCard"), ["Pixel 7=1"])
            compare(find(host, "attentionHeading").text, "Needs attention (0)")
            compare(find(host, "attentionAllClear").text, "All devices are compliant and recently seen. ✓")
            compare(find(host, "reportsNote").text,
                    "Telemetry is sourced directly from Google AMAPI on each device’s last status report. It is not real-time — “seen” reflects the last report time.")
        }

        // A breakdown of a thousand models builds only the rows near the view, and they follow
        // the scroll; every row is still there to reach, in order.
        function test_manyRowsBuiltAsTheyScroll() {
            const devices = []
            for (let i = 0; i < 1000; ++i)
                devices.push(top.resource("d" + i, "Model " + String(i).padStart(4, "0"), "14",
                                          "ACTIVE", 1, true))
            serve(devices)
            const host = show()
            tryVerify(() => find(host, "reportList") !== null, 5000)
            const list = find(host, "reportList")
            const built = () => rowsBuilt(find(host, "byModelCard"))
            verify(built().length > 0)
            verify(built().length < 200, built().length)
            compare(find(host, "byModelCardRow0Label").text, "Model 0000")
            verify(built().indexOf(999) < 0)

            // Scrolled far down the card: the rows there are built, with their own labels.
            const card = find(host, "byModelCard")
            // The card's first rows at the top of the view, whatever the fonts make of the cards
            // above it.
            const top0 = find(host, "byModelCardRow0").mapToItem(list.contentItem, 0, 0).y
            list.contentY = top0
            tryVerify(() => find(host, "byModelCardRow1") !== null)
            const pitch = find(host, "byModelCardRow1").y - find(host, "byModelCardRow0").y
            list.contentY = top0 + 600 * pitch
            tryVerify(() => built().indexOf(600) >= 0)
            verify(built().length < 200, built().length)
            verify(built().indexOf(0) < 0)
            compare(find(host, "byModelCardRow600Label").text, "Model 0600")
            const row = find(host, "byModelCardRow600")
            compare(find(host, "byModelCardRow601").y - row.y, pitch)
            compare(pitch, row.height + 10)
            // At the top of the view.
            fuzzyCompare(row.mapToItem(list, 0, 0).y, 0, 1)
        }

        // Tab into the report shows its first attention row, below the cards that fill the view.
        function test_tabShowsTheFirstAttentionRow() {
            const devices = []
            for (let i = 0; i < 40; ++i)
                devices.push(top.resource("d" + i, "Model " + i, "14", "ACTIVE", 1, i % 2 === 0))
            serve(devices)
            const host = show()
            host.height = 600
            tryVerify(() => find(host, "reportList") !== null, 5000)
            const list = find(host, "reportList")
            tryVerify(() => list.count > 0)
            list.positionViewAtBeginning()
            waitForRendering(list)
            list.currentIndex = 0
            tryVerify(() => list.currentItem !== null)
            const row = list.currentItem
            const inView = () => {
                const y = row.mapToItem(list, 0, 0).y
                return y >= 0 && y + row.height <= list.height
            }
            verify(!inView(), "the first row starts out of view")
            list.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(inView)
        }

        // The row indexes a breakdown card has built within reach of its view (rows kept aside
        // for reuse lie elsewhere).
        function rowsBuilt(card) {
            const view = findChild(card, card.objectName + "Rows")
            const reach = view.cacheBuffer
            const out = []
            const items = view.contentItem.children
            for (let i = 0; i < items.length; ++i) {
                const item = items[i]
                const match = /Row(\d+)$/.exec(item.objectName || "")
                if (match && item.visible && item.y + item.height >= view.contentY - reach
                        && item.y <= view.contentY + view.height + reach)
                    out.push(Number(match[1]))
            }
            return out.sort((a, b) => a - b)
        }

        // Bars are filled to count over the fleet's size; attention entries come non-compliant
        // first, with their reasons, and open the device's control page.
        function test_breakdownsAndAttention() {
            const devices = []
            for (let i = 0; i < 3; ++i)
                devices.push(top.resource("m" + i, "TC52", "13", "ACTIVE", 2, true))
            devices.push(top.resource("stale", "Pixel 8", "14", "ACTIVE", 30, true))
            devices.push(top.resource("nomodel", null, "", "", null, false))
            for (let i = 0; i < 5; ++i)
                devices.push(top.resource("o" + i, "Model " + i, "14", "PROVISIONING", 1, true))
            serve(devices)
            const host = show()
            tryVerify(() => find(host, "reportList") !== null, 5000)
            compare(find(host, "statNonCompliantFigure").text, "1")
            const screen = find(host, "reportsScreen")
            verify(Qt.colorEqual(find(host, "statNonCompliantIcon").color, screen.red))
            compare(rows(host, "byModelCard")[0], "TC52=3")
            compare(rows(host, "byModelCard")[2], "—=1")
            const track = find(host, "byModelCardRow0Track")
            const bar = find(host, "byModelCardRow0Bar")
            fuzzyCompare(bar.width / track.width, 0.3, 0.001)
            compare(track.height, 10)
            compare(track.radius, 4)
            compare(find(host, "byModelCardRow0Label").width, 150)
            compare(rows(host, "byStateCard"), ["Provisioning=5", "Active=4", "Unknown=1"])
            compare(rows(host, "byAndroidCard"), ["Android 14=6", "Android 13=3", "Unknown=1"])

            compare(find(host, "attentionHeading").text, "Needs attention (2)")
            verify(!find(host, "attentionAllClear").visible)
            const first = find(host, "attentionRow_nomodel")
            const second = find(host, "attentionRow_stale")
            verify(first.y < second.y)
            compare(first.title, "nomodel")
            compare(first.subtitle, "policy non-compliant · never reported")
            compare(second.title, "Pixel 8")
            compare(second.subtitle, "not seen in 24h+")

            TestFleet.setReply("GET", "/api/policies/device-stale", 200, '{"policy":{}}')
            const loads = TestFleet.requests().length
            mouseClick(second)
            tryVerify(() => find(host, "deviceControlScreen") !== null, 5000)
            compare(find(host, "deviceControlScreen").deviceId, "stale")
            find(host, "pages").pop()
            wait(200)
            verify(!TestFleet.requests().slice(loads).includes("GET /api/devices"))
        }

        function test_emptyFleet() {
            serve([])
            const host = show()
            tryVerify(() => find(host, "reportsEmptyText") !== null, 5000)
            compare(find(host, "reportsEmptyText").text,
                    "No devices enrolled yet — reports appear once devices report in.")
        }

        // 400 devices that need attention, in a window whose width moves the summary cards
        // between one line and two.
        function showLongReport() {
            const devices = []
            for (let i = 0; i < 400; ++i)
                devices.push(top.resource("d" + String(i).padStart(3, "0"), "Model " + (i % 7),
                                          "14", "ACTIVE", 30, true))
            serve(devices)
            const host = show()
            tryVerify(() => find(host, "reportList") !== null, 5000)
            const list = find(host, "reportList")
            tryVerify(() => list.count === 400, 5000)
            waitForRendering(list)
            return host
        }

        // The entry at the top of the view and how far its top lies above the view's top.
        function topEntry(list) {
            const index = list.indexAt(list.width / 2, list.contentY)
            return index < 0 ? null
                             : { index: index, offset: list.contentY - list.itemAtIndex(index).y }
        }

        // A flick (a movement with its start and end, as a finger's flick makes), not a drag,
        // so that nothing pulls past the top and reloads.
        function flickUntilStill(list, velocity) {
            list.flick(0, velocity)
            tryVerify(() => list.moving, 2000)
            tryVerify(() => !list.moving, 10000)
        }

        // The reader's place survives the summary cards wrapping onto a second line and back,
        // however the list got there: by a flick, or by a move of the scroll bar or of code
        // (neither of which ends a flick or a drag).
        function test_placeKeptAcrossCardsHeight_data() {
            return [
                { tag: "scroll bar to an entry", flickFirst: false, to: "entry" },
                { tag: "flick, then the scroll bar back to the top", flickFirst: true, to: "top" },
                { tag: "flick to an entry", flickFirst: true, to: "flicked entry" },
                { tag: "scroll bar to an entry, then a flick back to the top", flickFirst: false,
                  to: "flicked top" }
            ]
        }
        function test_placeKeptAcrossCardsHeight(data) {
            const host = showLongReport()
            const list = find(host, "reportList")
            const bar = list.ScrollBar.vertical
            const cards = find(host, "summaryCards")
            const wide = cards.height

            if (data.flickFirst)
                flickUntilStill(list, -3000)
            else
                list.positionViewAtIndex(150, ListView.Beginning)
            verify(!list.atYBeginning)

            if (data.to === "entry") {
                // The scroll bar's own move, a little further down and off an entry's edge.
                bar.position = bar.position + 0.1
            } else if (data.to === "top") {
                bar.position = 0
            } else if (data.to === "flicked top") {
                for (let i = 0; i < 10 && !list.atYBeginning; ++i)
                    flickUntilStill(list, 20000)
            }
            waitForRendering(list)
            const atTop = data.to === "top" || data.to === "flicked top"
            compare(list.atYBeginning, atTop)
            const before = topEntry(list)
            if (!atTop) {
                verify(before !== null && before.index > 0)
                verify(before.offset > 0)
            }

            for (const width of [560, 1000, 560]) {
                host.width = width
                tryVerify(() => width === 560 ? cards.height > wide : cards.height === wide, 2000)
                waitForRendering(list)
                wait(50) // the place is put back once the list has laid itself out
                if (atTop) {
                    verify(list.atYBeginning, "at the top at width " + width)
                    compare(list.headerItem.y, list.contentY)
                } else {
                    const after = topEntry(list)
                    verify(after !== null, "an entry at the top at width " + width)
                    compare(after.index, before.index)
                    fuzzyCompare(after.offset, before.offset, 1)
                }
            }
        }

        // The refresh button is disabled exactly while a load runs; a failure offers Retry and
        // keeps the button.
        function test_refreshAndFailure() {
            serve([top.resource("p7", "Pixel 7", "14", "ACTIVE", 1, true)], 400)
            const host = show()
            const refresh = find(host, "reportsRefresh")
            compare(refresh.Accessible.name, "Refresh")
            const controller = find(host, "reportsScreen").controller
            tryCompare(controller, "status", ViewStatus.Loading, 2000)
            verify(find(host, "reportsProgress") !== null)
            verify(!refresh.enabled)
            tryVerify(() => find(host, "reportList") !== null, 5000)
            compare(controller.status, ViewStatus.Ready)
            verify(refresh.enabled)

            TestFleet.setReply("GET", "/api/devices", 502, '{"detail":"Bad gateway"}', 300)
            mouseClick(refresh)
            verify(!refresh.enabled)
            tryVerify(() => find(host, "reportsErrorText") !== null, 5000)
            compare(find(host, "reportsErrorText").text,
                    "Failed to load reports: ApiException(502): Bad gateway")
            verify(Qt.colorEqual(find(host, "reportsErrorText").color, Theme.error))
            verify(refresh.enabled)
            const retry = find(host, "reportsErrorAction")
            compare(retry.text, "Retry")
            serve([])
            mouseClick(retry)
            tryVerify(() => find(host, "reportsEmptyText") !== null, 5000)
        }
    }
}
