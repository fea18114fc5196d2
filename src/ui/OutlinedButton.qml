import QtQuick
import Brevant.Ui

// Secondary action button: outline border, radius 12. See AppButton for busy, danger and iconText.
AppButton {
    id: root
    kind: "outlined"
}
