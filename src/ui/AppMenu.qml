import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// A pop-up menu (radius 12) of AppMenuItems; open it with popup() or open().
Menu {
    id: root

    padding: 6
    margins: 8
    font: Theme.bodyLarge
    implicitWidth: Math.max(200, contentItem.implicitWidth + leftPadding + rightPadding)

    delegate: AppMenuItem {}

    // Qt 6.4 puts a menu on the accessibility bus as a pop-up without a name, and refuses
    // Accessible on the Menu itself: the pop-up's own item, the content's parent, takes the title.
    Component.onCompleted: {
        const popupItem = contentItem ? contentItem.parent : null;
        if (popupItem)
            popupItem.Accessible.name = Qt.binding(() => root.title);
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 100
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 80
        }
    }

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.radiusMenu
        color: Theme.surfaceContainerHigh
        border.width: 1
        border.color: Theme.outlineVariant

        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -3
            radius: parent.radius
            color: Theme.alpha(Theme.shadow, Theme.dark ? 0.4 : 0.08)
        }
    }
}
