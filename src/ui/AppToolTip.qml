import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A tooltip in inverse colours. Declare it inside the item it explains and bind `visible`.
ToolTip {
    id: root

    delay: 600
    timeout: 5000
    padding: 8
    leftPadding: 10
    rightPadding: 10
    font: Theme.bodySmall

    contentItem: Text {
        textFormat: Text.PlainText
        text: root.text
        font: root.font
        color: Theme.onInverseSurface
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: 6
        color: Theme.inverseSurface
    }
}
