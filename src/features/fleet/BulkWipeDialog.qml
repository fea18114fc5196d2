import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Fleet
import Brevant.Ui

// The confirmation of a wipe of every selected device: it names the count and wants it typed
// ("Type 120 to wipe 120 devices") before "Wipe" is enabled. The controller checks the typed
// text again before anything is sent. Cancel, Escape and a click beside it send nothing.
AppDialog {
    id: root
    objectName: "bulkWipeDialog"

    required property DevicesController controller
    // The count when the dialog opened.
    property int count: 0

    title: "Wipe " + count + " devices?"
    text: "This factory-resets " + count + " devices and removes them from management. "
          + "This cannot be undone."
    rejectText: "Cancel"
    acceptText: "Wipe"
    danger: true
    acceptFilled: true
    acceptEnabled: controller.selectedCount === count
                   && controller.wipeConfirmationMatches(countField.text)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        count = controller.selectedCount;
        countField.text = "";
    }
    onAccepted: controller.requestBulkWipe(countField.text)

    AppTextField {
        id: countField
        objectName: "bulkWipeCount"
        Layout.fillWidth: true
        numeric: true
        label: "Type " + root.count + " to wipe " + root.count + " devices"
    }
}
