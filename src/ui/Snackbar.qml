import QtQuick
import Brevant.Ui

// The transient message at the bottom of the window: place one at the root of the window and
// call show(text). It floats above the content in inverse colours (radius 12) and hides itself
// after `timeout` ms; a new message replaces the one shown and starts the time again.
Item {
    id: root

    property int timeout: 4000
    readonly property string text: message.text
    readonly property bool shown: _shown

    property bool _shown: false

    function show(text) {
        // The notification goes and comes back with its new text already set, so that each
        // message is read out once, also when it replaces one still shown.
        announcement.text = "";
        message.text = text;
        _shown = true;
        announcement.text = text;
        hideTimer.restart();
    }

    function hide() {
        hideTimer.stop();
        _shown = false;
    }

    objectName: "snackbar"
    z: 1000
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: bar.height + 48
    visible: _shown || bar.opacity > 0

    Timer {
        id: hideTimer
        interval: root.timeout
        onTriggered: root._shown = false
    }

    Rectangle {
        id: bar
        objectName: "snackbarBar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: root._shown ? 24 : 40
        width: Math.min(Math.max(message.implicitWidth + 32, 344), root.width - 48, 640)
        height: message.implicitHeight + 28
        radius: 12
        color: Theme.inverseSurface
        opacity: root._shown ? 1 : 0

        // A soft shadow under the bar so that it stands above cards of the same tone.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Theme.alpha(Theme.shadow, 0.12)
        }

        Text {
            textFormat: Text.PlainText
            id: message
            objectName: "snackbarText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            font: Theme.bodyMedium
            color: Theme.onInverseSurface
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight

            // Read out by assistive technology as the message appears.
            Announcement {
                id: announcement
                objectName: "snackbarAnnouncement"
                visible: root._shown && text !== "" && Window.window !== null
            }
        }

        // Clicking the message dismisses it.
        TapHandler {
            onTapped: root.hide()
        }

        Behavior on opacity {
            NumberAnimation {
                duration: 180
            }
        }
        Behavior on y {
            NumberAnimation {
                duration: 180
                easing.type: Easing.OutCubic
            }
        }
    }
}
