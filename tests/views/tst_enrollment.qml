import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Brevant
import BrevantTest

// The enrollment page opened from the fleet screen, in a window with a page stack as the panel's
// window has, over the runner's test Central.
Item {
    id: top
    width: 900
    height: 900

    readonly property string fleet: JSON.stringify({
        devices: [
            { name: "enterprises/LC01/devices/p7", hardwareInfo: { model: "Pixel 7" } },
            { name: "enterprises/LC01/devices/tc1", hardwareInfo: { model: "TC52" } },
            { name: "enterprises/LC01/devices/sm1", hardwareInfo: { model: "SM-A546B" } }
        ]
    })

    function token(payload) {
        return JSON.stringify({ qr_code: payload, token_value: "T", expires: "2030-01-01T00:00:00Z" })
    }

    Component {
        id: hostComponent
        ApplicationWindow {
            width: 900
            height: 900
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
                initialItem: DevicesScreen {}
            }
        }
    }

    Component {
        id: flowComponent
        EnrollFlow {
            anchors.fill: parent
            deviceCount: 5
        }
    }

    TestCase {
        name: "Enrollment"
        when: windowShown

        function init() {
            TestFleet.reset()
        }

        function find(host, name) {
            return findChild(host.contentItem, name) || findChild(host, name)
        }

        // A view the Loader has let go of stays findable until it is deleted, but not shown.
        function shown(item) {
            return item !== null && item.visible && item.parent !== null
        }

        function enrollmentRequests() {
            return TestFleet.requests().filter(r => r.startsWith("POST /api/enrollment-token"))
        }

        function deviceLoads() {
            return TestFleet.requests().filter(r => r === "GET /api/devices").length
        }

        // "Enroll device" opens the page with the fleet's size; the code shown is the payload's,
        // a new code replaces it through the progress indicator and still sends the size the page
        // was opened with; closing the page reloads the fleet.
        function test_enrollFromFleet() {
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet)
            TestFleet.setReply("POST", "/api/enrollment-token", 200, top.token("first-payload"))
            const host = createTemporaryObject(hostComponent, top)
            tryVerify(() => find(host, "deviceRow_p7") !== null, 5000)
            mouseClick(find(host, "enrollButton"))

            tryVerify(() => find(host, "qrCode") !== null, 5000)
            const page = find(host, "enrollFlow")
            compare(page.title, "Enroll a device")
            compare(page.controller.deviceCount, 3)
            compare(enrollmentRequests(), ['POST /api/enrollment-token {"device_count":3}'])
            let qr = find(host, "qrCode")
            compare(qr.payload, "first-payload")
            verify(qr.encoded)
            compare(qr.width, 280)
            compare(qr.height, 280)
            compare(qr.margin, 10)
            compare(qr.Accessible.name, "qr code")
            const panel = find(host, "qrPanel")
            verify(Qt.colorEqual(panel.color, "white"))
            compare(panel.radius, 16)
            compare(panel.width, 312)
            compare(find(host, "enrolHeading").text, "Enrol this device")
            compare(find(host, "enrolStep1").text, "1. Factory reset the device (or start from the box).")
            compare(find(host, "enrolStep2").text,
                    "2. On the first \"Welcome\" screen, tap the same spot 6 times.")
            compare(find(host, "enrolStep3").text, "3. Connect to Wi-Fi and let it fetch the QR reader.")
            compare(find(host, "enrolStep4").text,
                    "4. Scan this code. The device provisions in 2–5 minutes and appears in your fleet.")
            compare(find(host, "regenerateButton").text, "Generate a new code")

            // The fleet changes meanwhile; the page keeps the size it was opened with.
            TestFleet.setReply("GET", "/api/devices", 200, '{"devices":[]}')
            TestFleet.setReply("POST", "/api/enrollment-token", 200, top.token("second-payload"), 400)
            mouseClick(find(host, "regenerateButton"))
            tryVerify(() => find(host, "enrollProgress") !== null, 2000)
            verify(!shown(find(host, "qrCode")))
            tryVerify(() => shown(find(host, "qrCode")), 5000)
            compare(find(host, "qrCode").payload, "second-payload")
            compare(enrollmentRequests(), ['POST /api/enrollment-token {"device_count":3}',
                                           'POST /api/enrollment-token {"device_count":3}'])

            const loadsBefore = deviceLoads()
            mouseClick(find(page, "backButton"))
            tryVerify(() => deviceLoads() === loadsBefore + 1, 5000)
            tryVerify(() => find(host, "devicesEmptyText") !== null, 5000)
        }

        // What the page shows for each kind of reply instead of a code.
        function test_replies_data() {
            return [
                { tag: "refusal", status: 403, body: '{"detail":"Enrollment is disabled"}',
                  name: "enrollError",
                  text: "Could not start enrollment: ApiException(403): Enrollment is disabled" },
                { tag: "qr_code null", status: 200, body: '{"qr_code":null,"token_value":"T"}',
                  name: "enrollNoPayload", text: "Central did not return a QR payload." },
                { tag: "qr_code missing", status: 200, body: '{"token_value":5,"expires":[]}',
                  name: "enrollNoPayload", text: "Central did not return a QR payload." },
                { tag: "qr_code empty", status: 200, body: '{"qr_code":""}',
                  name: "enrollNoPayload", text: "Central did not return a QR payload." },
                { tag: "unreadable reply", status: 200, body: '<html>',
                  name: "enrollError", text: "" },
                { tag: "numeric qr_code", status: 200, body: '{"qr_code":4711}',
                  name: "qrCode", text: "4711" }
            ]
        }
        function test_replies(data) {
            TestFleet.setReply("POST", "/api/enrollment-token", data.status, data.body)
            const flow = createTemporaryObject(flowComponent, top)
            tryVerify(() => findChild(flow, data.name) !== null && findChild(flow, data.name).visible,
                      5000)
            if (data.name === "qrCode") {
                compare(findChild(flow, "qrCode").payload, data.text)
                verify(findChild(flow, "qrCode").encoded)
                return
            }
            const message = findChild(flow, data.name + "Text")
            if (data.text !== "")
                compare(message.text, data.text)
            else
                verify(message.text.startsWith("Could not start enrollment: "))
            verify(Qt.colorEqual(message.color, Theme.error))
            const retry = findChild(flow, data.name + "Retry")
            compare(retry.text, "Try again")

            // "Try again" asks for a new token and shows it.
            TestFleet.setReply("POST", "/api/enrollment-token", 200, top.token("after-retry"))
            mouseClick(retry)
            tryVerify(() => findChild(flow, "qrCode") !== null, 5000)
            compare(findChild(flow, "qrCode").payload, "after-retry")
            compare(enrollmentRequests().length, 2)
            verify(enrollmentRequests().every(r => r.endsWith('{"device_count":5}')))
        }

        // A failure while a new code is made shows the error box, not the old code.
        function test_failedNewCodeHidesTheOldOne() {
            TestFleet.setReply("POST", "/api/enrollment-token", 200, top.token("old"))
            const flow = createTemporaryObject(flowComponent, top)
            tryVerify(() => findChild(flow, "qrCode") !== null, 5000)
            TestFleet.setReply("POST", "/api/enrollment-token", 500, '{"detail":"boom"}')
            mouseClick(findChild(flow, "regenerateButton"))
            tryVerify(() => shown(findChild(flow, "enrollErrorText")), 5000)
            compare(findChild(flow, "enrollErrorText").text,
                    "Could not start enrollment: ApiException(500): boom")
            verify(!shown(findChild(flow, "qrCode")))
        }

        // A long payload is drawn larger than 280 pixels, within the column, so that its modules
        // are whole pixels (the view tests draw at scale 1); a short one stays at 280.
        function test_longPayloadIsDrawnLarger_data() {
            return [
                { tag: "600 bytes", bytes: 600, larger: false },
                { tag: "2,000 bytes", bytes: 2000, larger: true },
                { tag: "2,400 bytes", bytes: 2400, larger: true },
                { tag: "2,953 bytes", bytes: 2953, larger: true }
            ]
        }
        function test_longPayloadIsDrawnLarger(data) {
            TestFleet.setReply("POST", "/api/enrollment-token", 200, top.token("x".repeat(data.bytes)))
            const flow = createTemporaryObject(flowComponent, top)
            tryVerify(() => findChild(flow, "qrCode") !== null, 5000)
            const qr = findChild(flow, "qrCode")
            const panel = findChild(flow, "qrPanel")
            verify(qr.encoded)
            compare(qr.width, qr.height)
            compare(panel.width, qr.width + 32)
            compare(qr.margin, 10)
            if (!data.larger) {
                compare(qr.width, 280)
                return
            }
            verify(qr.width > 280)
            verify(panel.width <= panel.parent.width, "the panel stays within the column")
            const modulePixels = (qr.width - 20) / qr.modules
            compare(modulePixels, Math.round(modulePixels), "whole pixels per module")
            verify(modulePixels >= 2)
            // Three pixels per module wherever the column has room for them.
            compare(modulePixels >= 3, qr.modules * 3 + 20 + 32 <= panel.parent.width)
        }

        // A payload too long for any QR symbol leaves the code's area empty, without a message.
        function test_payloadTooLong() {
            TestFleet.setReply("POST", "/api/enrollment-token", 200, top.token("x".repeat(3000)))
            const flow = createTemporaryObject(flowComponent, top)
            tryVerify(() => findChild(flow, "qrCode") !== null, 5000)
            const qr = findChild(flow, "qrCode")
            verify(!qr.encoded)
            compare(qr.width, 280)
            compare(findChild(flow, "enrollErrorText"), null)
        }
    }
}
