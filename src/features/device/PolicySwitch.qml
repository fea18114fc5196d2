import QtQuick
import Brevant.Device
import Brevant.Ui

// A switch row of the policy editor: the label as its title, an optional line beneath it. Dense
// rows sit closer together. `toggled()` follows a change by the administrator.
AppSwitchRow {
    id: root

    property bool dense: true

    topPadding: dense ? 6 : 12
    bottomPadding: dense ? 6 : 12
}
