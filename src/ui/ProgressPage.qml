import QtQuick
import Brevant.Ui

// A page with no title bar and a single indeterminate progress indicator in its centre.
Rectangle {
    id: root
    objectName: "progressPage"
    color: Theme.background

    AppProgress {
        anchors.centerIn: parent
    }
}
