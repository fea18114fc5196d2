import QtQuick
import QtQuick.Controls.Basic
import Brevant.Device
import Brevant.Ui

// The card of the user assigned to the device: a person icon, the user's name (or "No user
// assigned"), the email (or "Tap to assign a user") and an edit icon. Tapping it emits clicked().
AppCard {
    id: root

    property bool assigned: false
    property string userName
    property string userEmail

    signal clicked

    objectName: "assignmentCard"
    padding: 4

    ListRow {
        objectName: "assignmentRow"
        anchors.left: parent.left
        anchors.right: parent.right
        leadingIcon: "person"
        title: root.assigned ? root.userName : "No user assigned"
        subtitle: root.userEmail !== "" ? root.userEmail : "Tap to assign a user"
        subtitleLines: 1
        trailing: [
            AppIcon {
                name: "edit"
                size: 20
                color: Theme.onSurfaceVariant
            }
        ]
        onClicked: root.clicked()
    }
}
