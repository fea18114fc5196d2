import QtQuick
import QtQuick.Controls.Basic
import Brevant.Device
import Brevant.Enrollment
import Brevant.Fleet
import Brevant.Setup
import Brevant.Shell
import Brevant.Ui

// The root view: the application window, following the appearance of ThemeController (colours
// cross-fade in 200 ms through Theme), with the boot gate as its home. Full pages (a device's
// controls, enrollment) are pushed above the home on the window's page stack.
ApplicationWindow {
    id: root

    width: 1280
    height: 800
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    title: "Brevant MDM"
    color: Theme.background
    font.family: Theme.fontFamily

    // Opens a full page above the current one; the page's `closed()` signal (or a back action)
    // pops it. Returns the page object. What had the focus gets it back when the page closes.
    function openPage(component, properties) {
        _focusBeforePage.push(activeFocusItem)
        return pages.push(component, properties || {})
    }

    property var _focusBeforePage: []

    // Shown in the title bar of every page: a run over many devices goes on whatever the
    // administrator opens meanwhile.
    property Component titleBarStatus: Component {
        BulkRunIndicator {}
    }

    // Closing the window during a run over many devices asks first.
    BulkRunCloseGuard {}

    // The pages that one screen opens from another's feature: a device's control page and the
    // enrollment flow. Each returns the page object.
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

    // A transient message at the bottom of the window.
    function showMessage(text) {
        snackbar.show(text)
    }

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        initialItem: BootGate {
            dashboard: Component {
                DashboardScreen {}
            }
        }
    }

    Component {
        id: deviceControlPage
        DeviceControlScreen {}
    }

    Component {
        id: enrollmentPage
        EnrollFlow {}
    }

    Snackbar {
        id: snackbar
        objectName: "snackbar"
    }
}
