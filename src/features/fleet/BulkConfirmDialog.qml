import QtQuick
import QtQuick.Controls.Basic
import Brevant.Fleet
import Brevant.Ui

// The confirmation of a command to every selected device, with the action and the count
// ("Reboot 300 devices?"). Clicks and keys reach the same dialog; focus starts on "Cancel", and
// Cancel, Escape or a second click of a double click send nothing. The controller checks the
// count again before anything is sent.
AppDialog {
    id: root
    objectName: "bulkConfirmDialog"

    required property DevicesController controller
    // The command's code and label, and the count when the dialog opened.
    property string code
    property string label
    property int count: 0

    title: controller.bulkQuestion(code)
    text: "It is sent to each of them, up to 6 at a time. Cancel stops the sending; what was sent stays sent."
    rejectText: "Cancel"
    acceptText: label
    acceptFilled: true
    acceptEnabled: controller.selectedCount === count && !controller.bulkRunning

    // Asks about sending the command `code` (labelled `label`) to the selected devices.
    function ask(code, label) {
        root.code = code;
        root.label = label;
        root.count = controller.selectedCount;
        open();
    }

    onAccepted: controller.requestBulkAction(code, count)
}
