import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Brevant.Setup
import Brevant.Ui

// The first administrator account: name, email and password, stored with a salted hash.
AppPage {
    id: root
    objectName: "createAdminScreen"
    title: "Create admin user"

    signal done()
    // Set when the finished step could not be recorded; the view offers to record it again.
    property string stepError
    signal retryStep()

    CreateAdminController {
        id: controller
        onDone: root.done()
    }

    function submit() {
        controller.submit(nameField.text, emailField.text, passwordField.text)
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: Math.min(420, root.width - 48)
            spacing: 14

            AppTextField {
                id: nameField
                objectName: "adminName"
                label: "Name"
                Layout.fillWidth: true
                onAccepted: emailField.forceActiveFocus()
                // The wizard's step starts in its first field.
                Component.onCompleted: forceActiveFocus()
            }
            AppTextField {
                id: emailField
                objectName: "adminEmail"
                label: "Email"
                Layout.fillWidth: true
                onAccepted: passwordField.forceActiveFocus()
            }
            AppTextField {
                id: passwordField
                objectName: "adminPassword"
                label: "Password (8+ chars)"
                masked: true
                Layout.fillWidth: true
                onAccepted: if (!controller.busy) root.submit()
            }
            Label {
                textFormat: Text.PlainText
                objectName: "adminError"
                visible: controller.error.length > 0
                text: controller.error
                color: Theme.error
                Announcement {
                    text: parent.text
                }
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                textFormat: Text.PlainText
                visible: root.stepError.length > 0
                text: root.stepError
                color: Theme.error
                Announcement {
                    text: parent.text
                }
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            FilledButton {
                visible: root.stepError.length > 0
                text: "Try again"
                Layout.fillWidth: true
                onClicked: root.retryStep()
            }
            FilledButton {
                objectName: "adminSubmit"
                text: "Create admin & continue"
                busy: controller.busy
                Layout.fillWidth: true
                onClicked: root.submit()
            }
        }
    }
}
