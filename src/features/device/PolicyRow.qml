import QtQuick
import Brevant.Device

// One row of the policy editor, drawn by its kind: a section heading, a switch, a text, masked or
// integer field, a drop-down, a package list editor or the closing note. The roles come from the
// controller's rows; every edit goes back to the controller, which stores it by the row's rule.
Item {
    id: root

    required property int kind
    required property string key
    required property string label
    required property string subtitle
    required property string hint
    required property bool dense
    required property bool outlined
    required property var value
    required property string startText
    required property var options
    required property int selected
    required property var packages

    property DeviceControlController controller

    objectName: "row_" + key
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        width: parent.width
        sourceComponent: {
            switch (root.kind) {
            case PolicyRowModel.SectionHeading:
                return heading;
            case PolicyRowModel.Switch:
                return toggle;
            case PolicyRowModel.IntegerField:
                return integerField;
            case PolicyRowModel.TextField:
            case PolicyRowModel.MaskedTextField:
                return textField;
            case PolicyRowModel.DropDown:
                return dropDown;
            case PolicyRowModel.PackageList:
                return packageList;
            default:
                return note;
            }
        }
    }

    Component {
        id: heading
        PolicySectionHeading {
            title: root.label
        }
    }

    Component {
        id: toggle
        PolicySwitch {
            objectName: root.key
            label: root.label
            description: root.subtitle
            dense: root.dense
            checked: root.value === true
            onToggled: root.controller.setField(root.key, checked)
        }
    }

    Component {
        id: textField
        Item {
            implicitHeight: field.implicitHeight + 12
            PolicyTextField {
                id: field
                objectName: root.key
                y: 6
                width: parent.width
                label: root.label
                hint: root.hint
                outlined: root.outlined
                masked: root.kind === PolicyRowModel.MaskedTextField
                startText: root.startText
                onEdited: text => root.controller.setField(root.key, text)
            }
        }
    }

    Component {
        id: integerField
        Item {
            implicitHeight: field.implicitHeight + 12
            PolicyIntegerField {
                id: field
                objectName: root.key
                y: 6
                width: parent.width
                label: root.label
                startText: root.startText
                onEdited: text => root.controller.setField(root.key, text)
            }
        }
    }

    Component {
        id: dropDown
        Item {
            implicitHeight: box.implicitHeight + 12
            PolicyDropDown {
                id: box
                objectName: root.key
                y: 6
                width: parent.width
                label: root.label
                options: root.options
                selected: root.selected
                onPicked: value => root.controller.setField(root.key, value)
            }
        }
    }

    Component {
        id: packageList
        PackageListEditor {
            key: root.key
            title: root.label
            hint: root.hint
            packages: root.packages
            onAddRequested: text => root.controller.addPackage(root.key, text)
            onRemoveRequested: packageName => root.controller.removePackage(root.key, packageName)
        }
    }

    Component {
        id: note
        PolicyNote {
            objectName: "closingNote"
            text: root.subtitle
        }
    }
}
