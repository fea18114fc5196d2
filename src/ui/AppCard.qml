import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A card: surface colour, radius 18, a 1-pixel border in outline variant and, in the light
// scheme only, a faint shadow. Children go inside the 16-pixel padding; a single child sizes the
// card (anchor it with `anchors.fill: parent` to make it follow the card's width).
Pane {
    id: root

    padding: 16

    background: Item {
        // Shadow: two soft steps below the lower edge (fully transparent in the dark scheme).
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            radius: Theme.radiusCard
            color: Theme.alpha(Theme.cardShadow, Theme.cardShadow.a / 2)
        }
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            radius: Theme.radiusCard
            color: Theme.cardShadow
        }
        Rectangle {
            objectName: "cardSurface"
            anchors.fill: parent
            radius: Theme.radiusCard
            color: Theme.surface
            border.width: 1
            border.color: Theme.outlineVariant
        }
    }
}
