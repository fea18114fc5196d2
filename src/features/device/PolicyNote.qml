import QtQuick
import Brevant.Device
import Brevant.Ui

// The note that closes the policy editor: small grey text after a gap.
Text {
    id: root

    topPadding: 28
    bottomPadding: 24
    leftPadding: 4
    rightPadding: 4
    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    wrapMode: Text.Wrap
    lineHeight: 1.2
}
