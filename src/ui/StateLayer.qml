import QtQuick
import Brevant.Ui

// Press feedback of pressable widgets: a faint overlay while hovered or focused and a ripple that
// spreads from the press point, clipped to the widget's rounded shape. Fill the widget's
// background with it and bind hovered, pressed and pressPoint to the control.
Item {
    id: root

    property bool hovered
    property bool pressed
    property bool focused
    property point pressPoint: Qt.point(width / 2, height / 2)
    // Colour of the overlay and the ripple: the content colour of the widget.
    property color color: Theme.onSurface
    property real radius: 0

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.color
        opacity: root.hovered ? Theme.hoverOpacity : root.focused ? Theme.focusOpacity : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 120
            }
        }
    }

    Canvas {
        id: ripple

        property point origin
        // 0 = a dot at the origin, 1 = the whole widget covered.
        property real spread: 0
        property real alpha: 0

        anchors.fill: parent
        visible: alpha > 0
        onSpreadChanged: requestPaint()
        onAlphaChanged: requestPaint()

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (alpha <= 0)
                return;
            ctx.beginPath();
            ctx.roundedRect(0, 0, width, height, root.radius, root.radius);
            ctx.clip();
            const dx = Math.max(origin.x, width - origin.x);
            const dy = Math.max(origin.y, height - origin.y);
            const reach = Math.sqrt(dx * dx + dy * dy);
            ctx.globalAlpha = alpha;
            ctx.fillStyle = root.color;
            ctx.beginPath();
            ctx.arc(origin.x, origin.y, Math.max(1, reach * spread), 0, 2 * Math.PI);
            ctx.fill();
        }
    }

    NumberAnimation {
        id: grow
        target: ripple
        property: "spread"
        from: 0.1
        to: 1
        duration: 380
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: fade
        target: ripple
        property: "alpha"
        to: 0
        duration: 320
        easing.type: Easing.InQuad
    }

    onPressedChanged: {
        if (pressed) {
            fade.stop();
            ripple.origin = pressPoint;
            ripple.alpha = Theme.pressOpacity;
            grow.restart();
        } else {
            fade.restart();
        }
    }
}
