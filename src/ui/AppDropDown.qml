import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A drop-down in the text field's look: `label` at the top of the box, the chosen entry below it,
// a chevron at the end and a rounded pop-up list. Everything of ComboBox stays available (model,
// textRole, valueRole, currentIndex, currentValue, indexOfValue(), activated()).
ComboBox {
    id: root

    property string label

    readonly property bool _open: popup.visible

    implicitWidth: 280
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    font: Theme.bodyLarge
    hoverEnabled: true
    leftPadding: 14
    rightPadding: 14 + 24 + 6
    topPadding: label !== "" ? 24 : 12
    bottomPadding: label !== "" ? 8 : 12

    HoverHandler {
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Accessible.name: label

    // The text of entry `index` of any kind of model (list model, array of strings or objects).
    function _entryText(modelData, model) {
        if (root.textRole === "")
            return modelData;
        return Array.isArray(root.model) ? modelData[root.textRole] : model[root.textRole];
    }

    contentItem: Text {
        objectName: "dropDownText"
        text: root.displayText
        font: root.font
        color: root.enabled ? Theme.onSurface : Theme.alpha(Theme.onSurface,
                                                            Theme.disabledContentOpacity)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: AppIcon {
        x: root.width - width - 12
        y: (root.height - height) / 2
        name: "chevronDown"
        size: 22
        color: root._open ? Theme.primary : Theme.onSurfaceVariant
        rotation: root._open ? 180 : 0
        Behavior on rotation {
            NumberAnimation {
                duration: 150
            }
        }
    }

    background: Rectangle {
        radius: 12
        color: Theme.textFieldFill
        border.width: root.activeFocus || root._open ? 1.6 : 1
        border.color: !root.enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContainerOpacity)
                                    : root.activeFocus || root._open ? Theme.primary
                                                                     : root.hovered ? Theme.outline
                                                                                    : Theme.outlineVariant

        Text {
            x: root.leftPadding
            y: 6
            visible: root.label !== ""
            text: root.label
            font: Theme.bodySmall
            color: !root.enabled ? Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
                                 : root.activeFocus || root._open ? Theme.primary
                                                                  : Theme.onSurfaceVariant
        }

        FocusRing {
            shown: root.visualFocus
            spread: 3
            cornerRadius: parent.radius
        }
    }

    delegate: ItemDelegate {
        id: entry

        required property int index
        required property var modelData
        required property var model

        width: ListView.view ? ListView.view.width : implicitWidth
        hoverEnabled: true
        highlighted: root.highlightedIndex === index
        // Qt 6.4 with a screen reader: see HideOnDetach.
        HideOnDetach {}
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        font: root.font
        text: root._entryText(modelData, model)

        contentItem: Item {
            implicitWidth: entryText.implicitWidth + 30
            implicitHeight: Math.max(entryText.implicitHeight, 20)

            Text {
                id: entryText
                anchors.left: parent.left
                anchors.right: tick.left
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: Theme.onSurface
                elide: Text.ElideRight
            }
            AppIcon {
                id: tick
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.currentIndex === entry.index
                name: "check"
                size: 18
                color: Theme.primary
            }
        }

        background: Rectangle {
            radius: 8
            color: entry.highlighted || entry.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity)
                                                      : "transparent"
        }
    }

    popup: Popup {
        y: root.height + 4
        width: root.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 6

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            radius: Theme.radiusMenu
            color: Theme.surfaceContainerHigh
            border.width: 1
            border.color: Theme.outlineVariant
        }
    }
}
