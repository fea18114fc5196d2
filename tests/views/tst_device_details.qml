import QtQuick
import QtTest
import Brevant
import BrevantTest

// The device page's Details tab over the test Central: read when the tab is first shown, the
// cards of a non-compliant device, a device that left the fleet, a failure with Retry, Refresh.
Item {
    id: window
    width: 900
    height: 1200

    Component {
        id: screenComponent
        DeviceControlScreen {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "DeviceDetails"
        when: windowShown

        property int _devices: 0

        function fleetWith(deviceId, apps) {
            const reports = [];
            for (let i = 0; i < apps; ++i)
                reports.push({ "packageName": "com.example.app" + i, "displayName": "App " + i,
                               "versionName": "1." + i, "state": "INSTALLED",
                               "applicationSource": "INSTALLED_FROM_PLAY_STORE" });
            return JSON.stringify({ "devices": [
                { "name": "enterprises/e/devices/other", "hardwareInfo": { "model": "Other" } },
                { "name": "enterprises/e/devices/" + deviceId,
                  "hardwareInfo": { "brand": "google", "model": "Pixel 8" },
                  "policyCompliant": false,
                  "nonComplianceDetails": [
                      { "settingName": "passwordPolicies", "nonComplianceReason": "USER_ACTION",
                        "currentValue": 4 },
                      { "settingName": "applications", "nonComplianceReason": "NEW_CODE_2031",
                        "packageName": "com.example.crm" } ],
                  "securityPosture": { "devicePosture": "AT_RISK" },
                  "applicationReports": reports } ] });
        }

        // The page of a fresh device, with an empty policy, its Details tab not shown yet.
        function openScreen(fleet) {
            const deviceId = "details-" + (++_devices);
            TestCentral.setReply("GET", "/api/policies/device-" + deviceId, 200, "{\"policy\":{}}");
            TestCentral.setReply("GET", "/api/devices", 200, fleet ? fleet(deviceId) : "{}");
            const screen = createTemporaryObject(screenComponent, window, { "deviceId": deviceId });
            tryCompare(screen.controller, "status", ViewStatus.Ready);
            return screen;
        }

        function details(screen) {
            return findChild(screen, "detailsView").controller;
        }

        function valueOf(screen, rowName) {
            const row = findChild(screen, rowName);
            verify(row, rowName);
            return findChild(row, "value").text;
        }

        function fleetRequests() {
            return TestCentral.requests().filter(r => r === "GET /api/devices").length;
        }

        function test_readWhenShownWithReasonsAndApps() {
            const before = fleetRequests();
            const screen = openScreen(id => fleetWith(id, 80));
            // Nothing is read for the Policy tab.
            compare(details(screen).status, ViewStatus.Idle);
            compare(fleetRequests(), before);

            screen.currentTab = 1;
            tryCompare(details(screen), "status", ViewStatus.Ready);
            compare(fleetRequests(), before + 1);
            const detailsList = findChild(screen, "detailsList");
            verify(detailsList && detailsList.visible);
            compare(valueOf(screen, "identityCard_Model"), "Pixel 8");
            compare(valueOf(screen, "reasonsCard_passwordPolicies"), "Waiting for the user to act");
            // An unknown code stands as it is.
            compare(valueOf(screen, "reasonsCard_applications"), "NEW_CODE_2031");
            compare(findChild(screen, "appCount").text, "80 apps");
            // The apps are rows built as they scroll: not all 80 at once.
            verify(detailsList.count === 80);
            verify(detailsList.contentItem.children.length < 80);

            // Back to Policy and again to Details: no second read.
            screen.currentTab = 0;
            screen.currentTab = 1;
            compare(fleetRequests(), before + 1);
        }

        // The security posture shows whenever it is anything but secure, in the error colour,
        // whether or not the device is compliant.
        function test_postureShownUnlessSecure_data() {
            return [
                { tag: "compliant, secure", compliant: true, posture: "SECURE", shown: false },
                { tag: "compliant, compromised", compliant: true,
                  posture: "POTENTIALLY_COMPROMISED", shown: true,
                  text: "Security posture: Potentially compromised", title: "Security" },
                { tag: "compliant, at risk", compliant: true, posture: "AT_RISK", shown: true,
                  text: "Security posture: At risk", title: "Security" },
                { tag: "non-compliant, at risk", compliant: false, posture: "AT_RISK",
                  shown: true, text: "Security posture: At risk", title: "Why non-compliant" }
            ];
        }
        function test_postureShownUnlessSecure(data) {
            const screen = openScreen(id => JSON.stringify({ "devices": [
                { "name": "enterprises/e/devices/" + id, "hardwareInfo": { "model": "Pixel 8" },
                  "policyCompliant": data.compliant,
                  "nonComplianceDetails": data.compliant ? [] : [
                      { "settingName": "passwordPolicies", "nonComplianceReason": "USER_ACTION" } ],
                  "securityPosture": { "devicePosture": data.posture } } ] }));
            screen.currentTab = 1;
            tryCompare(details(screen), "status", ViewStatus.Ready);
            const card = findChild(screen, "reasonsCard");
            compare(card.visible, data.shown);
            if (!data.shown)
                return;
            compare(card.title, data.title);
            const posture = findChild(card, "postureText");
            compare(posture.text, data.text);
            verify(Qt.colorEqual(posture.color, Theme.error));
        }

        // The apps filter, reached by Tab while the details are scrolled to their top, is
        // scrolled into view.
        function test_tabShowsTheAppFilter() {
            const screen = openScreen(id => fleetWith(id, 80));
            screen.currentTab = 1;
            tryCompare(details(screen), "status", ViewStatus.Ready);
            const list = findChild(screen, "detailsList");
            const field = findChild(screen, "appFilter");
            list.positionViewAtBeginning();
            waitForRendering(list);
            const inView = () => {
                const y = field.mapToItem(list, 0, 0).y;
                return y >= 0 && y + field.height <= list.height;
            };
            verify(!inView(), "the filter starts out of view");
            field.forceActiveFocus(Qt.TabFocusReason);
            tryVerify(inView);
        }

        // Typing in the apps filter filters by everything typed; the field keeps the focus and
        // the list its place.
        function test_appFilterKeepsWhatIsTyped() {
            const screen = openScreen(id => fleetWith(id, 80));
            screen.currentTab = 1;
            tryCompare(details(screen), "status", ViewStatus.Ready);
            const list = findChild(screen, "detailsList");
            const field = findChild(screen, "appFilter");
            // Scrolled so that the field is near the top of the list.
            list.contentY = field.mapToItem(list.contentItem, 0, 0).y - 20;
            waitForRendering(list);
            const scrolled = list.contentY;
            verify(scrolled > list.originY + 100); // away from the top
            const headerBefore = list.headerItem;
            mouseClick(field);
            tryVerify(() => field.activeFocus);
            for (const ch of "app 1")
                keyClick(ch);
            compare(field.text, "app 1");
            verify(field.activeFocus);
            compare(list.headerItem, headerBefore);
            compare(details(screen).appFilter, "app 1");
            // "App 1" and "App 10" to "App 19".
            tryCompare(list, "count", 11);
            // The list keeps its place; when the rows left below the field no longer fill it
            // (taller text, a taller window), it moves back only as far as its end. The field
            // stays in view either way.
            waitForRendering(list);
            const end = list.originY + list.contentHeight - list.height;
            verify(Math.abs(list.contentY - scrolled) < 1 || Math.abs(list.contentY - end) < 1,
                   "contentY " + list.contentY + ", scrolled to " + scrolled + ", end " + end);
            const y = field.mapToItem(list, 0, 0).y;
            verify(y >= 0 && y + field.height <= list.height, "the field is in view at " + y);
            keyClick(Qt.Key_Backspace);
            keyClick(Qt.Key_Backspace);
            compare(field.text, "app");
            verify(field.activeFocus);
            tryCompare(list, "count", 80);
        }

        // A value can be selected with the mouse and copied.
        function test_valuesCanBeCopied() {
            const screen = openScreen(id => fleetWith(id, 1));
            screen.currentTab = 1;
            tryCompare(details(screen), "status", ViewStatus.Ready);
            const row = findChild(screen, "identityCard_Model");
            const value = findChild(row, "value");
            waitForRendering(value);
            mouseDoubleClickSequence(value, 5, value.height / 2);
            tryCompare(value, "selectedText", "Pixel");
            keyClick(Qt.Key_C, Qt.ControlModifier);
            compare(TestFleet.clipboardText(), "Pixel");
        }

        function test_deviceNoLongerInTheFleet() {
            const screen = openScreen(null);
            screen.currentTab = 1;
            tryCompare(details(screen), "status", ViewStatus.Ready);
            compare(findChild(screen, "detailsGone").text, "This device is no longer in the fleet.");
            verify(!findChild(screen, "detailsList"));
        }

        function test_failureOffersRetryAndRefreshReadsAgain() {
            const screen = openScreen(null);
            TestCentral.setReply("GET", "/api/devices", 502, JSON.stringify({ "detail": "Bad gateway" }));
            screen.currentTab = 1;
            tryCompare(details(screen), "status", ViewStatus.Error);
            const errorText = findChild(screen, "detailsErrorText");
            compare(errorText.text, "Failed to load device details: ApiException(502): Bad gateway");
            verify(Qt.colorEqual(errorText.color, Theme.error));

            TestCentral.setReply("GET", "/api/devices", 200, fleetWith(screen.controller.deviceId, 3));
            findChild(screen, "detailsErrorAction").clicked();
            tryCompare(details(screen), "status", ViewStatus.Ready);
            compare(findChild(screen, "appCount").text, "3 apps");

            // Refresh reads the fleet again and shows what changed.
            TestCentral.setReply("GET", "/api/devices", 200, fleetWith(screen.controller.deviceId, 5));
            const refresh = findChild(screen, "detailsRefresh");
            verify(refresh.visible);
            refresh.clicked();
            compare(details(screen).status, ViewStatus.Loading);
            tryCompare(details(screen), "status", ViewStatus.Ready);
            compare(findChild(screen, "appCount").text, "5 apps");
        }
    }
}
