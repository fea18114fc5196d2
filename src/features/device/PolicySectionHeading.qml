import QtQuick
import Brevant.Device
import Brevant.Ui

// The heading of one section of the policy editor, in bold, larger text.
Text {
    id: root

    property string title

    text: title
    topPadding: 28
    bottomPadding: 8
    leftPadding: 4
    font.family: Theme.fontFamily
    font.pixelSize: 18
    font.weight: Font.Bold
    color: Theme.onSurface
    wrapMode: Text.Wrap
}
