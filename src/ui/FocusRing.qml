import QtQuick
import Brevant.Ui

// The keyboard focus ring: a 2-pixel outline in the primary colour around the item it is placed
// in (its parent), in both appearances. `shown` says when (usually the control's visualFocus, so
// that a click shows no ring); `spread` puts the ring that many pixels outside the item's edges,
// clear of a filled background of the same colour; `cornerRadius` is the item's own corner radius.
Rectangle {
    property bool shown: false
    property real spread: 0
    property real cornerRadius: 0

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -spread
    radius: cornerRadius > 0 ? cornerRadius + spread : 0
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    visible: shown
    z: 10
}
