import QtQuick
import Brevant.Ui

// A 1-pixel rule in outline variant; horizontal unless `vertical`.
Rectangle {
    id: root

    property bool vertical: false

    implicitWidth: vertical ? 1 : 100
    implicitHeight: vertical ? 100 : 1
    color: Theme.outlineVariant
}
