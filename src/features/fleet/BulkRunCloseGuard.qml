import QtQuick
import QtQuick.Controls.Basic
import Brevant.Fleet
import Brevant.Ui

// Closing the window while a run over many devices sends asks first. Once the administrator has
// said so, the sending stops and the window closes as soon as the requests on the way have their
// replies (at most 10 seconds later), so that each is recorded as it ended. Declare it once in
// the window.
Item {
    id: root
    objectName: "bulkRunCloseGuard"

    readonly property var _window: Window.window
    property bool _closeAnyway: false

    Connections {
        target: root._window
        function onClosing(close) {
            if (BulkRunner.running && !root._closeAnyway) {
                close.accepted = false;
                quitDialog.open();
            }
        }
    }

    AppDialog {
        id: quitDialog
        objectName: "quitDuringRunDialog"
        title: "Stop sending and quit?"
        text: BulkRunner.progressText
              + " Quitting stops the sending: the devices not sent to yet get nothing."
        rejectText: "Keep sending"
        acceptText: "Quit"
        danger: true
        onAccepted: {
            root._closeAnyway = true;
            BulkRunner.cancel();
            if (BulkRunner.running)
                closeAfterReplies.start();
            else
                root._window.close();
        }
    }

    Connections {
        target: BulkRunner
        enabled: root._closeAnyway
        function onChanged() {
            if (!BulkRunner.running)
                root._window.close();
        }
    }

    Timer {
        id: closeAfterReplies
        interval: 10000
        onTriggered: root._window.close()
    }
}
