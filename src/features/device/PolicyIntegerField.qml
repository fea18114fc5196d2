import QtQuick
import Brevant.Device

// A count of the policy editor: a text field with a numeric keyboard that starts with the stored
// count. What is typed stays as typed; the controller parses it (trimmed, 0 when it does not
// parse) after every change.
PolicyTextField {
    id: root

    inputMethodHints: Qt.ImhFormattedNumbersOnly
}
