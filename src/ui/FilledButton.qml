import QtQuick
import Brevant.Ui

// Primary action button: primary fill, radius 12. See AppButton for busy, danger and iconText.
AppButton {
    id: root
    kind: "filled"
}
