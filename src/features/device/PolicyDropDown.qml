import QtQuick
import Brevant.Device
import Brevant.Ui

// A drop-down of the policy editor over a fixed table of options ({value, label}, offered in
// table order). `selected` is the option shown: the stored one, or the first when the stored
// value is not in the table (it stays stored until another option is picked). `picked(value)`
// carries the stored value of the option the administrator chose.
AppDropDown {
    id: root

    property var options: []
    property int selected: 0

    signal picked(string value)

    model: options
    textRole: "label"
    valueRole: "value"
    currentIndex: selected
    onActivated: index => picked(options[index].value)
}
