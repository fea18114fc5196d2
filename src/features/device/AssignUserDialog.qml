import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Device
import Brevant.Ui

// The dialog that assigns a user to the device: "Name" and "Email (optional)", starting with the
// current user, and the actions "Cancel" and "Save". Save emits saveRequested with the two texts
// as typed; closing it in any other way changes nothing. Enter only moves on to the next field:
// saving takes the Save button.
AppDialog {
    id: root

    property string userName
    property string userEmail

    signal saveRequested(string name, string email)

    objectName: "assignDialog"
    title: "Assign user"
    rejectText: "Cancel"
    acceptText: "Save"

    onAboutToShow: {
        nameField.text = userName;
        emailField.text = userEmail;
    }
    onAccepted: saveRequested(nameField.text, emailField.text)

    AppTextField {
        id: nameField
        objectName: "assignName"
        Layout.fillWidth: true
        label: "Name"
        onAccepted: emailField.forceActiveFocus()
    }
    AppTextField {
        id: emailField
        objectName: "assignEmail"
        Layout.fillWidth: true
        label: "Email (optional)"
        inputMethodHints: Qt.ImhEmailCharactersOnly
    }
}
