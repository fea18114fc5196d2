import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Brevant
import Brevant.Ui
import BrevantTest

// The History screen's export through Qt's own file dialog (the one used where the platform has
// none): it opens in the user's Documents folder with "Export" as its button, the file chosen
// there is written, and a refusal is told.
Item {
    id: top
    width: 1000
    height: 700

    Component {
        id: hostComponent
        ApplicationWindow {
            // The devices whose pages the screen asked for.
            property var opened: []
            function openDevicePage(deviceId) {
                opened = opened.concat([deviceId])
                return null
            }
            width: 1000
            height: 700
            visible: true
            HistoryScreen {
                anchors.fill: parent
            }
        }
    }

    TestCase {
        name: "HistoryScreen"
        when: windowShown

        function init() {
            TestFleet.reset()
            TestFleet.record("d1", "command", "LOCK", "sent")
            TestFleet.record("d2", "wipe", "", "ApiException(409): Device is busy")
        }

        // An item of the window's overlay (the dialog's parts) that satisfies `test`.
        function inOverlay(item, test) {
            if (test(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = inOverlay(item.children[i], test)
                if (found)
                    return found
            }
            return null
        }

        function test_exportThroughTheFileDialog() {
            const host = createTemporaryObject(hostComponent, top)
            const screen = findChild(host.contentItem, "historyScreen")
            tryCompare(screen.controller, "count", 2, 5000)
            const button = findChild(host.contentItem, "historyExport")
            tryCompare(button, "enabled", true)
            mouseClick(button)

            const dialog = findChild(screen, "historyExportDialog")
            tryCompare(dialog, "visible", true)
            const documents = TestFleet.localPath(screen.controller.exportFolder)
            verify(documents.endsWith("/Documents"), documents)
            compare(TestFleet.localPath(dialog.currentFolder), documents)
            // The dialog's parts lie in the window's overlay, beside its content.
            const root = host.contentItem.parent
            tryVerify(() => inOverlay(root, item => item.objectName === "fileNameTextField") !== null)
            const field = inOverlay(root, item => item.objectName === "fileNameTextField")
            verify(field, "the dialog's file name field")
            const accept = inOverlay(root, item => item.text === "Export"
                                     && item.clicked !== undefined && item.visible)
            verify(accept, "the dialog's Export button")

            // Typed as a person types it (the dialog takes the name as it is edited).
            field.forceActiveFocus()
            tryVerify(() => field.activeFocus)
            field.selectAll()
            for (const ch of "history-export.csv")
                keyClick(ch)
            compare(field.text, "history-export.csv")
            // The name counts once it has been entered; then "Export" takes it.
            keyClick(Qt.Key_Return)
            tryCompare(accept, "enabled", true)
            waitForRendering(host.contentItem)
            mouseClick(accept)
            tryCompare(dialog, "visible", false)
            const snackbar = findChild(screen, "historySnackbar")
            tryCompare(findChild(snackbar, "snackbarText"), "text",
                       "Exported 2 rows to history-export.csv.", 5000)
            const csv = TestFleet.fileText(documents + "/history-export.csv")
            verify(csv.startsWith("time,user,host,origin,device_id,action,details,outcome"), csv)
            verify(csv.indexOf("ApiException(409): Device is busy") > 0, csv)
        }

        // The count of matching rows beside the title, following the filter; a row opens its
        // device; a long outcome shows in full on hover.
        function test_countRowsAndOutcomes() {
            const longOutcome = "ApiException(503): " + "Central is busy with the whole enterprise. ".repeat(4)
            TestFleet.record("d3", "command", "REBOOT", longOutcome)
            const host = createTemporaryObject(hostComponent, top)
            const screen = findChild(host.contentItem, "historyScreen")
            tryCompare(screen.controller, "count", 3, 5000)
            const count = findChild(host.contentItem, "historyCount")
            tryCompare(count, "text", "3 entries")
            screen.controller.setFilterText("D2")
            tryCompare(count, "text", "1 entry")
            screen.controller.setFilterText("")
            tryCompare(count, "text", "3 entries")

            const list = findChild(host.contentItem, "historyList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const newest = list.itemAtIndex(0)
            compare(newest.deviceId, "d3")
            const tip = findChild(newest, "historyOutcomeTip")
            mouseMove(newest, newest.width / 2, newest.height / 2)
            tryCompare(tip, "visible", true)
            compare(tip.text, longOutcome)
            mouseClick(newest)
            compare(host.opened, ["d3"])
        }

        // The list is a Tab stop: the keys move its current entry, which shows the ring; Return
        // opens the entry's device; Ctrl+C and the right-click "Copy" put the entry on the
        // clipboard as one line.
        function test_listKeysAndCopy() {
            TestFleet.record("d3", "command", "REBOOT", "sent")
            const host = createTemporaryObject(hostComponent, top)
            const screen = findChild(host.contentItem, "historyScreen")
            tryCompare(screen.controller, "count", 3, 5000)
            const list = findChild(host.contentItem, "historyList")
            tryVerify(() => list.itemAtIndex(2) !== null)
            findChild(host.contentItem, "historyActionFilter").forceActiveFocus()
            keyClick(Qt.Key_Tab)
            tryVerify(() => list.activeFocus)
            compare(list.currentIndex, 0)
            verify(findChild(list.currentItem, "focusRing").visible)
            const keys = [[Qt.Key_End, 2], [Qt.Key_Up, 1], [Qt.Key_Home, 0], [Qt.Key_PageDown, 2],
                          [Qt.Key_PageUp, 0], [Qt.Key_Down, 1]]
            for (const [key, index] of keys) {
                keyClick(key)
                compare(list.currentIndex, index, "after key " + key)
            }
            const entry = list.currentItem
            compare(entry.deviceId, "d2")
            Clipboard.setText("")
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(Clipboard.text(), entry.copyText)
            for (const part of ["Wipe", "d2", "ApiException(409): Device is busy", entry.time])
                verify(entry.copyText.indexOf(part) >= 0, entry.copyText + " lacks " + part)
            keyClick(Qt.Key_Return)
            compare(host.opened, ["d2"])

            // A right click copies through the menu and opens nothing.
            Clipboard.setText("")
            const newest = list.itemAtIndex(0)
            mouseClick(newest, newest.width / 2, newest.height / 2, Qt.RightButton)
            const menu = findChild(list, "historyCopyMenu")
            tryCompare(menu, "opened", true)
            const copy = findChild(menu.contentItem, "historyCopy")
            waitForRendering(host.contentItem)
            mouseClick(copy)
            compare(Clipboard.text(), newest.copyText)
            verify(newest.copyText.indexOf("d3") >= 0, newest.copyText)
            compare(host.opened, ["d2"])
        }

        // A choice that names no local file is refused in words, never dropped.
        function test_refusalIsTold() {
            const host = createTemporaryObject(hostComponent, top)
            const screen = findChild(host.contentItem, "historyScreen")
            tryCompare(screen.controller, "count", 2, 5000)
            screen.controller.requestExport("http://127.0.0.1:9/history.csv")
            const snackbar = findChild(screen, "historySnackbar")
            tryCompare(findChild(snackbar, "snackbarText"), "text",
                       "Not exported: “http://127.0.0.1:9/history.csv” is not a file on this computer.")
        }
    }
}
