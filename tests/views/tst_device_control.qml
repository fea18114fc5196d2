import QtQuick
import QtTest
import Brevant
import BrevantTest

// The device control page over the test Central: what is shown for a policy, the rows that
// follow other fields, how typed text is stored, the assign dialog and Apply.
Item {
    id: window
    width: 900
    height: 1600

    Component {
        id: screenComponent
        DeviceControlScreen {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "DeviceControl"
        when: windowShown

        // Each test uses a device of its own, so assignments stored by one do not reach another.
        property int _devices: 0

        function openScreen(policy) {
            const deviceId = "view-" + (++_devices);
            TestCentral.setReply("GET", "/api/policies/device-" + deviceId, 200,
                                 JSON.stringify({ "policy": policy }));
            const screen = createTemporaryObject(screenComponent, window, { "deviceId": deviceId });
            tryCompare(screen.controller, "status", ViewStatus.Ready);
            return screen;
        }

        // A switch changed by the administrator.
        function flip(toggle) {
            toggle.toggle();
            toggle.toggled();
        }

        function named(screen, name) {
            return findChild(screen, name);
        }

        // Types text into a field as the administrator would, replacing what it holds.
        function typeInto(field, text) {
            field.forceActiveFocus();
            field.selectAll();
            if (text === "")
                keyClick(Qt.Key_Backspace);
            for (const ch of text)
                keyClick(ch === " " ? Qt.Key_Space : ch);
        }

        function test_emptyPolicyShowsTheDefaults() {
            const screen = openScreen({});
            const controller = screen.controller;
            compare(screen.title, "Control · " + controller.deviceId);
            verify(named(screen, "applyButton").visible);
            compare(named(screen, "assignmentRow").title, "No user assigned");
            compare(named(screen, "assignmentRow").subtitle, "Tap to assign a user");

            let switches = 0;
            for (let i = 0; i < controller.rows.rowCount(); ++i) {
                const key = controller.rows.data(controller.rows.index(i, 0), PolicyRowModel.KeyRole);
                const kind = controller.rows.data(controller.rows.index(i, 0), PolicyRowModel.KindRole);
                if (kind === PolicyRowModel.Switch) {
                    ++switches;
                    verify(!named(screen, key).checked, key);
                }
            }
            compare(switches, 34);
            compare(named(screen, "encryptionPolicy").displayText, "Device default");
            compare(named(screen, "defaultPermissionPolicy").displayText, "Prompt the user");
            compare(named(screen, "playStoreMode").displayText, "All apps except blocked");
            compare(named(screen, "maximumFailedPasswordsForWipe").text, "0");
            compare(named(screen, "alwaysOnVpnPackage").text, "");
            compare(named(screen, "ownerLockScreenInfo").text, "");
            compare(named(screen, "blockedAppsItems").count, 0);
            compare(named(screen, "forcedAppsItems").count, 0);
            for (const hidden of ["kioskApp", "passwordQuality", "passwordMinimumLength",
                                  "passwordExpirationDays", "passwordHistoryLength",
                                  "vpnLockdown", "wifiPassphrase"])
                compare(named(screen, hidden), null, hidden);
            verify(named(screen, "closingNote").text.startsWith("Geofencing appears here"));
        }

        function test_loadFailureOffersRetry() {
            TestCentral.setReply("GET", "/api/policies/device-broken", 500,
                                 JSON.stringify({ "detail": "Upstream failed" }));
            const screen = createTemporaryObject(screenComponent, window, { "deviceId": "broken" });
            tryCompare(screen.controller, "status", ViewStatus.Error);
            compare(named(screen, "controlErrorText").text,
                    "Failed to load: ApiException(500): Upstream failed");
            verify(Qt.colorEqual(named(screen, "controlErrorText").color, Theme.error));
            verify(!named(screen, "applyButton").visible);

            TestCentral.setReply("GET", "/api/policies/device-broken", 200, "{\"policy\":null}");
            named(screen, "controlErrorAction").clicked();
            tryCompare(screen.controller, "status", ViewStatus.Ready);
            verify(named(screen, "applyButton").visible);
        }

        function test_kioskAppFieldFollowsLockDown() {
            const screen = openScreen({});
            flip(named(screen, "kioskMode"));
            const field = named(screen, "kioskApp");
            verify(field !== null);
            typeInto(field, " com.example.survey");
            compare(screen.controller.fieldValue("kioskApp"), "com.example.survey");
            compare(field.text, " com.example.survey", "the field keeps what was typed");

            flip(named(screen, "kioskMode"));
            compare(named(screen, "kioskApp"), null);
            compare(screen.controller.fieldValue("kioskApp"), "com.example.survey");

            // Shown again, the field starts from the stored package.
            flip(named(screen, "kioskMode"));
            compare(named(screen, "kioskApp").text, "com.example.survey");
        }

        function test_passwordRowsFollowTheSwitch() {
            const screen = openScreen({});
            flip(named(screen, "passwordEnabled"));
            for (const shown of ["passwordQuality", "passwordMinimumLength",
                                 "passwordExpirationDays", "passwordHistoryLength"])
                verify(named(screen, shown) !== null, shown);
            compare(named(screen, "passwordQuality").displayText, "Numeric");

            typeInto(named(screen, "passwordHistoryLength"), "5");
            flip(named(screen, "passwordEnabled"));
            compare(named(screen, "passwordHistoryLength"), null);
            compare(screen.controller.fieldValue("passwordHistoryLength"), 5);
            verify(named(screen, "maximumFailedPasswordsForWipe") !== null);
        }

        function test_vpnLockdownFollowsThePackage() {
            const screen = openScreen({});
            const field = named(screen, "alwaysOnVpnPackage");
            typeInto(field, "com.example.vpn");
            verify(named(screen, "vpnLockdown") !== null);
            typeInto(field, "   ");
            compare(named(screen, "vpnLockdown"), null);
            compare(screen.controller.fieldValue("alwaysOnVpnPackage"), "");
        }

        function test_wifiPasswordFollowsTheSsid() {
            const screen = openScreen({});
            typeInto(named(screen, "wifiSsid"), "Office");
            const password = named(screen, "wifiPassphrase");
            verify(password !== null);
            compare(password.echoMode, TextInput.Password);
            typeInto(password, " secret ");
            compare(screen.controller.fieldValue("wifiPassphrase"), " secret ");
            typeInto(named(screen, "wifiSsid"), "");
            compare(named(screen, "wifiPassphrase"), null);
        }

        function test_integerFields_data() {
            return [
                { tag: "letters", typed: "abc", stored: 0 },
                { tag: "spaces around", typed: " 12 ", stored: 12 },
                { tag: "negative", typed: "-3", stored: -3 },
                { tag: "empty", typed: "", stored: 0 },
            ];
        }
        function test_integerFields(data) {
            const screen = openScreen({ "maximumFailedPasswordsForWipe": 4 });
            const field = named(screen, "maximumFailedPasswordsForWipe");
            compare(field.text, "4");
            typeInto(field, data.typed);
            compare(screen.controller.fieldValue("maximumFailedPasswordsForWipe"), data.stored);
            // Another edit rebuilds the rows; the field keeps the text as typed.
            flip(named(screen, "cameraDisabled"));
            compare(field.text, data.typed);
        }

        function test_unknownDropDownValueShowsTheFirstOption() {
            const screen = openScreen({ "playStoreMode": "PLAY_STORE_MODE_UNSPECIFIED",
                                        "encryptionPolicy": "ENABLED_WITH_PASSWORD" });
            const playStore = named(screen, "playStoreMode");
            compare(playStore.displayText, "All apps except blocked");
            compare(screen.controller.fieldValue("playStoreMode"), "PLAY_STORE_MODE_UNSPECIFIED");
            compare(named(screen, "encryptionPolicy").displayText, "Enabled (with password)");

            playStore.activated(1);
            compare(screen.controller.fieldValue("playStoreMode"), "WHITELIST");
            compare(playStore.displayText, "Only approved apps");
            playStore.activated(0);
            compare(screen.controller.fieldValue("playStoreMode"), "BLACKLIST");
        }

        function test_packageListAddsOnceAndClearsTheEntry() {
            const screen = openScreen({ "applications": [
                { "packageName": "com.example.games", "installType": "BLOCKED" } ] });
            verify(named(screen, "blockedAppsItem_com.example.games") !== null);
            const entry = named(screen, "blockedAppsEntry");
            for (let i = 0; i < 2; ++i) {
                typeInto(entry, " com.example.chat ");
                named(screen, "blockedAppsAdd").clicked();
                compare(entry.text, "");
            }
            compare(screen.controller.fieldValue("blockedApps"),
                    ["com.example.games", "com.example.chat"]);
            compare(screen.controller.fieldValue("forcedApps"), []);

            named(screen, "blockedAppsRemove_com.example.games").clicked();
            compare(screen.controller.fieldValue("blockedApps"), ["com.example.chat"]);
            compare(named(screen, "blockedAppsItem_com.example.games"), null);
        }

        function test_assignDialog() {
            const screen = openScreen({});
            const dialog = named(screen, "assignDialog");
            const row = named(screen, "assignmentRow");

            // A name of spaces only assigns nobody.
            row.clicked();
            tryCompare(dialog, "opened", true);
            typeInto(named(dialog, "assignName"), "   ");
            named(dialog, "dialogAccept").clicked();
            tryCompare(dialog, "visible", false);
            wait(100);
            verify(!screen.controller.assigned);
            compare(row.title, "No user assigned");

            // Cancel changes nothing either.
            row.clicked();
            tryCompare(dialog, "opened", true);
            typeInto(named(dialog, "assignName"), "Ann");
            named(dialog, "dialogReject").clicked();
            tryCompare(dialog, "visible", false);
            wait(100);
            compare(row.title, "No user assigned");

            // Enter does not save: it moves from the name to the email field, and there it
            // does nothing; Escape then closes the dialog without assigning.
            row.clicked();
            tryCompare(dialog, "opened", true);
            typeInto(named(dialog, "assignName"), "Eve");
            keyClick(Qt.Key_Return);
            verify(named(dialog, "assignEmail").activeFocus);
            typeInto(named(dialog, "assignEmail"), "eve@example.com");
            keyClick(Qt.Key_Enter);
            wait(100);
            verify(dialog.visible);
            keyClick(Qt.Key_Escape);
            tryCompare(dialog, "visible", false);
            wait(100);
            verify(!screen.controller.assigned);
            compare(row.title, "No user assigned");

            // A name without an email.
            row.clicked();
            tryCompare(dialog, "opened", true);
            compare(named(dialog, "assignName").text, "");
            typeInto(named(dialog, "assignName"), "  Ann Lee ");
            named(dialog, "dialogAccept").clicked();
            tryCompare(row, "title", "Ann Lee");
            compare(row.subtitle, "Tap to assign a user");

            // The dialog starts with the current user.
            row.clicked();
            tryCompare(dialog, "opened", true);
            compare(named(dialog, "assignName").text, "Ann Lee");
            typeInto(named(dialog, "assignEmail"), "ann@example.com ");
            named(dialog, "dialogAccept").clicked();
            tryCompare(row, "subtitle", "ann@example.com");
        }

        function test_applyShowsTheOutcome() {
            const screen = openScreen({});
            const deviceId = screen.controller.deviceId;
            const apply = named(screen, "applyButton");
            const snackbar = named(screen, "controlSnackbar");
            TestCentral.setReply("POST", "/api/policies", 200, "{}", 300);
            TestCentral.setReply("POST", "/api/devices/" + deviceId + "/policy", 200, "{}");

            apply.clicked();
            verify(screen.controller.saving);
            verify(!apply.enabled);
            verify(findChild(apply, "buttonIconProgress").visible);
            verify(findChild(apply, "buttonLabel").visible);
            tryCompare(snackbar, "text", "Policy applied to device.");
            verify(apply.enabled);

            TestCentral.setReply("POST", "/api/policies", 400,
                                 JSON.stringify({ "detail": "Invalid policy" }));
            apply.clicked();
            tryCompare(snackbar, "text", "ApiException(400): Invalid policy");
        }
    
        // The History tab lists what was applied to this device, newest first, with its outcome;
        // it is read again each time it is shown.
        function test_historyTabListsWhatWasSent() {
            const screen = openScreen({});
            const deviceId = screen.controller.deviceId;
            screen.currentTab = 2;
            tryVerify(() => named(screen, "deviceHistoryEmpty") !== null
                      && named(screen, "deviceHistoryEmpty").visible);
            compare(named(screen, "deviceHistoryEmpty").text, "Nothing sent to this device yet.");

            screen.currentTab = 0;
            TestCentral.setReply("POST", "/api/policies", 200, "{}");
            TestCentral.setReply("POST", "/api/devices/" + deviceId + "/policy", 200, "{}");
            screen.controller.setField("cameraDisabled", true);
            named(screen, "applyButton").clicked();
            tryCompare(named(screen, "controlSnackbar"), "text", "Policy applied to device.");
            TestCentral.setReply("POST", "/api/policies", 400,
                                 JSON.stringify({ "detail": "Invalid policy" }));
            named(screen, "applyButton").clicked();
            tryCompare(named(screen, "controlSnackbar"), "text", "ApiException(400): Invalid policy");

            screen.currentTab = 2;
            tryVerify(() => named(screen, "deviceHistoryList") !== null
                      && named(screen, "deviceHistoryList").count === 2);
            const list = named(screen, "deviceHistoryList");
            waitForRendering(list);
            const rows = Array.from(list.contentItem.children).filter(r => r.actionLabel !== undefined)
                .sort((a, b) => a.y - b.y);
            compare(rows.map(r => findChild(r, "historyAction").text),
                    ["Policy · no setting changed", "Policy · cameraDisabled"]);
            compare(rows.map(r => r.outcome), ["ApiException(400): Invalid policy", "sent"]);
            // The device is the page's own: the line below names when, who and from where only.
            verify(findChild(rows[0], "historyMeta").text.indexOf(deviceId) < 0);
            verify(findChild(rows[0], "historyMeta").text.endsWith(" · window"));
        }
    }
}
