import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Brevant
import BrevantTest

// Data from Central, a device or a person is drawn as plain text everywhere: every field of the
// fleet list, the failed devices of a run, the Details tab, the reports and the history gets
// markup with an image on the test Central, and no text that shows it is drawn as rich text, nor
// is the image ever fetched.
Item {
    id: top
    width: 1100
    height: 1400

    // Markup that a rich text would draw in bold and as an image fetched from the test Central.
    function markup(tag) {
        return "<b>" + tag + "</b><img src=\"" + TestFleet.baseUrl() + "/probe/" + tag + ".png\">"
               + "<a href=\"http://127.0.0.1:9/\">link</a>"
    }

    function fleet() {
        return JSON.stringify({ devices: [
            { name: "enterprises/e/devices/m1",
              hardwareInfo: { brand: markup("BRAND"), model: markup("MODEL"),
                              serialNumber: markup("SERIAL"), hardware: markup("HARDWARE") },
              softwareInfo: { androidVersion: markup("ANDROID"),
                              securityPatchLevel: markup("PATCH") },
              state: markup("STATE"),
              policyCompliant: false,
              nonComplianceDetails: [
                  { settingName: markup("SETTING"), nonComplianceReason: markup("REASON"),
                    packageName: markup("PACKAGE"), currentValue: markup("CURRENT") } ],
              securityPosture: { devicePosture: markup("POSTURE") },
              applicationReports: [
                  { packageName: markup("PKG"), displayName: markup("APPLABEL"),
                    versionName: markup("VERSION"), state: "INSTALLED",
                    applicationSource: markup("SOURCE") } ] } ] })
    }

    Component {
        id: hostComponent
        ApplicationWindow {
            property Component screen
            width: 1100
            height: 1400
            visible: true

            function showMessage(text) {
            }
            function openPage(component, properties) {
                return pages.push(component, properties || {})
            }
            function openDevicePage(deviceId) {
                return openPage(deviceControlPage, { deviceId: deviceId })
            }
            function openEnrollmentPage(properties) {
                return null
            }
            function closePage(page) {
                if (pages.currentItem === page)
                    pages.pop()
            }
            Component {
                id: deviceControlPage
                DeviceControlScreen {}
            }
            StackView {
                id: pages
                objectName: "pages"
                anchors.fill: parent
                initialItem: screen
            }
        }
    }

    Component {
        id: fleetScreen
        DevicesScreen {}
    }
    Component {
        id: detailsScreen
        DeviceControlScreen {
            deviceId: "m1"
            Component.onCompleted: currentTab = 1
        }
    }
    Component {
        id: reportsScreen
        ReportsScreen {}
    }
    Component {
        id: historyScreen
        HistoryScreen {}
    }

    TestCase {
        name: "PlainText"
        when: windowShown

        function init() {
            TestFleet.reset()
            TestFleet.setReply("GET", "/api/devices", 200, top.fleet())
            TestFleet.setReply("GET", "/api/policies/device-m1", 200, '{"policy":{}}')
            TestFleet.setReply("POST", "/api/devices/m1/command", 503,
                               JSON.stringify({ detail: top.markup("FAILURE") }))
            TestFleet.assign("m1", top.markup("USER"), "")
        }

        // Every Text under `item`, visible or not, with list rows included.
        function texts(item, found) {
            if (item.textFormat !== undefined && typeof item.text === "string")
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                texts(item.children[i], found)
            if (item.contentItem && item.contentItem !== item && item.contentItem.children)
                texts(item.contentItem, found)
            return found
        }

        function test_outsideDataIsPlainText_data() {
            return [
                { tag: "fleet", screen: fleetScreen, ready: "deviceRow_m1",
                  markers: ["MODEL", "USER", "ANDROID", "STATE"] },
                { tag: "failed devices of a run", screen: fleetScreen, ready: "deviceRow_m1",
                  run: true, markers: ["MODEL", "FAILURE"] },
                { tag: "details", screen: detailsScreen, ready: "detailsList", scroll: "detailsList",
                  markers: ["MODEL", "BRAND", "SERIAL", "ANDROID", "SETTING", "POSTURE",
                            "APPLABEL", "PKG"] },
                { tag: "reports", screen: reportsScreen, ready: "attentionRow_m1",
                  markers: ["MODEL", "ANDROID"] },
                { tag: "history", screen: historyScreen, ready: "historyList", history: true,
                  markers: ["DEVICE", "DETAILS", "OUTCOME"] }
            ]
        }
        function test_outsideDataIsPlainText(data) {
            if (data.history)
                TestFleet.record(top.markup("DEVICE"), "command", top.markup("DETAILS"),
                                 top.markup("OUTCOME"))
            const host = createTemporaryObject(hostComponent, top, { screen: data.screen })
            verify(host)
            tryVerify(() => findChild(host.contentItem, data.ready) !== null, 5000)
            if (data.run) {
                const screen = findChild(host.contentItem, "devicesScreen")
                screen.controller.setSelected(0, true)
                screen.controller.requestBulkAction("LOCK", 1)
                tryVerify(() => screen.controller.bulkDone, 5000)
            }
            waitForRendering(host.contentItem)
            wait(300) // time for any image request to be made

            const shown = texts(host.contentItem, [])
            if (data.scroll) {
                // The rows below the first screenful exist once the list has been scrolled there
                // (how far that is depends on the fonts).
                findChild(host.contentItem, data.scroll).positionViewAtEnd()
                waitForRendering(host.contentItem)
                wait(300)
                texts(host.contentItem, shown)
            }
            for (const marker of data.markers)
                verify(shown.some(t => t.text.indexOf("<b>" + marker + "</b>") >= 0),
                       marker + " is shown")
            for (const t of shown) {
                if (t.text.indexOf("<img") >= 0)
                    compare(t.textFormat, Text.PlainText,
                            (t.objectName || "a text") + " shows " + t.text)
            }
            compare(TestFleet.requests().filter(r => r.indexOf("/probe/") >= 0), [])
        }
    }
}
