import QtQuick
import Brevant.Ui

// Calls `drawn()` once, after the window has drawn its next frame, for screens that start their
// work only once they have been shown.
Item {
    id: root

    signal drawn()

    property bool _done: false

    Connections {
        target: root.Window.window
        enabled: !root._done
        function onFrameSwapped() {
            if (root._done)
                return
            root._done = true
            root.drawn()
        }
    }
}
