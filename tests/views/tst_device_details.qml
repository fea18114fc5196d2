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
