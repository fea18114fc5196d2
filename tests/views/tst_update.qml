import QtQuick
import QtTest
import Brevant
import BrevantTest

// The update overlay, the updates block and the settings screen over the registry's
// UpdateController, driven into each state through TestUpdate and, for the button, through the
// runner's test Central.
Item {
    id: top
    width: 800
    height: 600

    Component {
        id: overlayHost
        Item {
            anchors.fill: parent
            property int clicks: 0
            MouseArea {
                objectName: "below"
                anchors.fill: parent
                onClicked: parent.clicks++
            }
            UpdateOverlay {
                anchors.fill: parent
            }
        }
    }
    Component {
        id: settings
        SettingsScreen {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "Update views"
        when: windowShown

        function init() {
            TestFleet.reset()
            TestUpdate.setState(UpdateController.Idle, 0, "")
        }

        function test_overlay_data() {
            return [
                { tag: "downloading at 37.4 %", phase: UpdateController.Downloading,
                  progress: 0.374, message: "Downloading update 2.0.0…", indeterminate: false,
                  shown: "Downloading update 2.0.0…", percent: "37%" },
                { tag: "downloading, size unknown", phase: UpdateController.Downloading,
                  progress: 0, message: "Downloading update 2.0.0…", indeterminate: true,
                  shown: "Downloading update 2.0.0…", percent: "" },
                { tag: "installing without a message", phase: UpdateController.Applying,
                  progress: 1, message: "", indeterminate: true, shown: "Updating…", percent: "" }
            ]
        }
        function test_overlay(data) {
            TestUpdate.setState(data.phase, data.progress, data.message)
            const host = createTemporaryObject(overlayHost, top)
            const overlay = findChild(host, "updateOverlay")
            compare(overlay.color, Qt.rgba(0, 0, 0, 0.54))
            compare(overlay.width, top.width)
            const bar = findChild(overlay, "updateProgressBar")
            compare(bar.width, 220)
            compare(bar.indeterminate, data.indeterminate)
            if (!data.indeterminate)
                compare(bar.value, data.progress)
            compare(findChild(overlay, "updateOverlayMessage").text, data.shown)
            const percent = findChild(overlay, "updateOverlayPercent")
            compare(percent.visible, data.percent !== "")
            if (data.percent !== "")
                compare(percent.text, data.percent)

            // Nothing below receives a click or a key.
            mouseClick(host, 10, 10)
            mouseClick(host, top.width / 2, top.height / 2)
            compare(host.clicks, 0)
            verify(overlay.activeFocus)
        }

        function test_section_data() {
            return [
                { tag: "idle", phase: UpdateController.Idle, message: "", label: "Check for updates",
                  enabled: true, spinner: false },
                { tag: "checking", phase: UpdateController.Checking, message: "",
                  label: "Checking…", enabled: false, spinner: true },
                { tag: "downloading", phase: UpdateController.Downloading,
                  message: "Downloading update 2.0.0…", label: "Check for updates",
                  enabled: false, spinner: false },
                { tag: "applying", phase: UpdateController.Applying,
                  message: "Installing update 2.0.0 — the app will restart.",
                  label: "Check for updates", enabled: false, spinner: false },
                { tag: "failed", phase: UpdateController.Failed,
                  message: "Update 2.0.0 was skipped after a failed install. Use “Check for updates” to retry.",
                  label: "Check for updates", enabled: true, spinner: false }
            ]
        }
        function test_section(data) {
            TestUpdate.setState(data.phase, 0, data.message)
            const screen = createTemporaryObject(settings, top)
            compare(findChild(screen, "updatesVersion").text, "Version: 1.0.0 (build 1) · stable")
            const message = findChild(screen, "updatesMessage")
            compare(message.visible, data.message !== "")
            compare(message.text, data.message)
            verify(message.font.pixelSize < findChild(screen, "updatesVersion").font.pixelSize)
            const button = findChild(screen, "checkForUpdates")
            compare(findChild(button, "checkForUpdatesLabel").text, data.label)
            compare(button.enabled, data.enabled)
            const spinner = findChild(button, "checkingSpinner")
            compare(spinner.visible, data.spinner)
            compare(spinner.width, 16)
            compare(spinner.height, 16)
        }

        function test_unsignedBuildSaysSo_data() {
            return [{tag: "signed updates", unsigned: false}, {tag: "unsigned updates", unsigned: true}]
        }
        // Under the version line, only in a build that installs unsigned updates.
        function test_unsignedBuildSaysSo(data) {
            TestUpdate.setUnsigned(data.unsigned)
            const screen = createTemporaryObject(settings, top)
            const line = findChild(screen, "updatesUnsigned")
            compare(line.visible, data.unsigned)
            compare(line.text, "This build installs unsigned updates.")
            if (data.unsigned)
                verify(line.y > findChild(screen, "updatesVersion").y)
            TestUpdate.setUnsigned(false)
        }

        function test_settingsLines() {
            const screen = createTemporaryObject(settings, top)
            verify(findChild(screen, "machineHostname").text.startsWith("Hostname: "))
            verify(findChild(screen, "machineOs").text.startsWith("OS: "))
            compare(findChild(screen, "backupsNote").text,
                    "One-click backup/restore — not available yet.")
            verify(findChild(screen, "updatesSection"))
        }

        // The button runs a manual check: with nothing offered it says so under the version.
        function test_manualCheck() {
            TestFleet.setReply("GET", "/api/panel/update", 200, '{"available":false}', 300)
            const screen = createTemporaryObject(settings, top)
            const button = findChild(screen, "checkForUpdates")
            mouseClick(button)
            tryCompare(findChild(button, "checkForUpdatesLabel"), "text", "Checking…")
            verify(!button.enabled)
            tryCompare(findChild(screen, "updatesMessage"), "text",
                       "You’re on the latest version (build 1).", 5000)
            verify(button.enabled)
            compare(UpdateController.phase, UpdateController.UpToDate)
            verify(TestFleet.requests().some(r => r.startsWith("GET /api/panel/update")))
        }
    }
}
