import QtQuick
import QtQuick.Controls.Basic
import Brevant.Ui

// An entry of an AppMenu. A checkable entry shows a tick while checked; `danger` writes it in
// the error colour (for destructive commands); `iconName` names a leading AppIcon.
MenuItem {
    id: root

    property bool danger: false
    property string iconName

    readonly property color _content: !enabled ? Theme.alpha(Theme.onSurface,
                                                             Theme.disabledContentOpacity)
                                               : danger ? Theme.error : Theme.onSurface

    hoverEnabled: true
    // Qt 6.4 with a screen reader: see HideOnDetach.
    HideOnDetach {}
    font: Theme.bodyLarge
    // Enter chooses the entry the keys have moved to, as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    // Home and End go to the first and the last entry (Qt 6.4's menu knows only the arrows).
    Keys.onPressed: event => {
        if (!root.menu || (event.key !== Qt.Key_Home && event.key !== Qt.Key_End))
            return;
        root.menu.currentIndex = event.key === Qt.Key_Home ? 0 : root.menu.count - 1;
        event.accepted = true;
    }
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    leftPadding: 12
    rightPadding: checkable ? 12 + 20 + 12 : 12
    topPadding: 10
    bottomPadding: 10
    spacing: 12
    implicitWidth: Math.max(implicitBackgroundWidth,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: Row {
        spacing: root.spacing

        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.iconName !== ""
            name: root.iconName
            size: 20
            color: root.danger ? Theme.error : Theme.onSurfaceVariant
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: root._content
        }
    }

    // The tick of a checkable entry, at the end; its room is kept so entries line up.
    indicator: AppIcon {
        objectName: "menuItemCheck"
        x: root.width - width - 12
        y: (root.height - height) / 2
        visible: root.checkable && root.checked
        name: "check"
        size: 20
        color: Theme.primary
    }

    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 44
        radius: 8
        color: root.highlighted || root.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity)
                                                : "transparent"

        StateLayer {
            anchors.fill: parent
            radius: parent.radius
            color: root._content
            pressed: root.pressed
            pressPoint: Qt.point(root.pressX, root.pressY)
        }
        // The entry the arrow keys have moved to (the pointer's entry has its shade only).
        FocusRing {
            shown: root.visualFocus || (root.highlighted && root.activeFocus && !root.hovered)
            cornerRadius: parent.radius
        }
    }
}
