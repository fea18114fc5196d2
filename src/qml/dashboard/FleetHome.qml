import QtQuick
import Brevant

// The dashboard page until the full dashboard frame exists: the fleet under the panel's title.
AppPage {
    id: root
    objectName: "fleetHome"
    title: "Brevant MDM — Fleet"

    DevicesScreen {
        anchors.fill: parent
    }
}
