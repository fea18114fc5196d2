import QtQuick
import Brevant.Ui

// Text button: no fill or border, radius 10. See AppButton for busy, danger and iconText.
AppButton {
    id: root
    kind: "text"
}
