import QtQuick
import Brevant.Ui

// A small line icon drawn as a path, so that it needs no icon font and takes any colour.
// `name` picks the drawing; an unknown name draws nothing. Paths are on a 24×24 grid.
Item {
    id: root

    property string name
    property color color: Theme.onSurface
    property real size: 24
    // Stroke width at the 24-pixel size; scales with `size`.
    property real weight: 2

    readonly property bool known: _icons[name] !== undefined

    implicitWidth: size
    implicitHeight: size

    // The outline of a gear with eight teeth, shared by both forms of the settings icon (the
    // filled one cuts the hub out by the even-odd rule).
    readonly property string _gear: "M19.05 10.11 L21.45 10.33 L21.45 13.67 L19.05 13.89 "
        + "A7.3 7.3 0 0 1 18.32 15.65 L19.86 17.51 L17.51 19.86 L15.65 18.32 "
        + "A7.3 7.3 0 0 1 13.89 19.05 L13.67 21.45 L10.33 21.45 L10.11 19.05 "
        + "A7.3 7.3 0 0 1 8.35 18.32 L6.49 19.86 L4.14 17.51 L5.68 15.65 "
        + "A7.3 7.3 0 0 1 4.95 13.89 L2.55 13.67 L2.55 10.33 L4.95 10.11 "
        + "A7.3 7.3 0 0 1 5.68 8.35 L4.14 6.49 L6.49 4.14 L8.35 5.68 "
        + "A7.3 7.3 0 0 1 10.11 4.95 L10.33 2.55 L13.67 2.55 L13.89 4.95 "
        + "A7.3 7.3 0 0 1 15.65 5.68 L17.51 4.14 L19.86 6.49 L18.32 8.35 "
        + "A7.3 7.3 0 0 1 19.05 10.11 Z"

    // A monitor with its stand and a phone beside it: the outlined form of the devices icon and
    // the outline of its filled form, which fills the phone.
    readonly property string _devices: "M3.5 15.5 V6.5 A1.5 1.5 0 0 1 5 5 H19 M1.5 18.5 H13.5 "
        + "M17.5 8.5 H21 A1 1 0 0 1 22 9.5 V18.5 A1 1 0 0 1 21 19.5 H17.5 "
        + "A1 1 0 0 1 16.5 18.5 V9.5 A1 1 0 0 1 17.5 8.5 Z"

    // Three quarters and more of a circle from its left end, with the arrow head there: the
    // turning-back arrow of both forms of the history icon.
    readonly property string _historyArrow: "M3.5 12 A8.5 8.5 0 1 0 6 6 M1 9.5 L3.5 12 L6 9.5"

    // Each icon: `stroke` is drawn as lines, `fill` as filled shapes.
    readonly property var _icons: ({
            "plus": {
                "stroke": "M12 5 V19 M5 12 H19"
            },
            "close": {
                "stroke": "M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5"
            },
            "search": {
                "stroke": "M16.5 10.5 A6 6 0 1 1 4.5 10.5 A6 6 0 1 1 16.5 10.5 Z M15 15 L20 20"
            },
            "more": {
                "fill": "M13.8 5 A1.8 1.8 0 1 1 10.2 5 A1.8 1.8 0 1 1 13.8 5 Z "
                        + "M13.8 12 A1.8 1.8 0 1 1 10.2 12 A1.8 1.8 0 1 1 13.8 12 Z "
                        + "M13.8 19 A1.8 1.8 0 1 1 10.2 19 A1.8 1.8 0 1 1 13.8 19 Z"
            },
            "phone": {
                "stroke": "M9 2.5 H15 A2.5 2.5 0 0 1 17.5 5 V19 A2.5 2.5 0 0 1 15 21.5 H9 "
                          + "A2.5 2.5 0 0 1 6.5 19 V5 A2.5 2.5 0 0 1 9 2.5 Z M10.5 18 H13.5"
            },
            // Navigation destinations: an outlined and a filled form each.
            "devices": {
                "stroke": root._devices
            },
            "devicesFilled": {
                "stroke": root._devices,
                "fill": "M17.5 8.5 H21 A1 1 0 0 1 22 9.5 V18.5 A1 1 0 0 1 21 19.5 H17.5 "
                        + "A1 1 0 0 1 16.5 18.5 V9.5 A1 1 0 0 1 17.5 8.5 Z"
            },
            "barChart": {
                "stroke": "M5 10.5 H7 V19.5 H5 Z M11 4.5 H13 V19.5 H11 Z M17 13.5 H19 V19.5 H17 Z"
            },
            "barChartFilled": {
                "fill": "M4 9.5 H8 V20.5 H4 Z M10 3.5 H14 V20.5 H10 Z M16 12.5 H20 V20.5 H16 Z"
            },
            "settings": {
                "stroke": root._gear + " M15 12 A3 3 0 1 1 9 12 A3 3 0 1 1 15 12 Z"
            },
            "settingsFilled": {
                "fill": root._gear + " M14.6 12 A2.6 2.6 0 1 1 9.4 12 A2.6 2.6 0 1 1 14.6 12 Z"
            },
            // A clock face inside an arrow that turns back.
            "history": {
                "stroke": root._historyArrow + " M12 7.5 V12 L15 14"
            },
            "historyFilled": {
                "stroke": root._historyArrow,
                "fill": "M17.5 12 A5.5 5.5 0 1 1 6.5 12 A5.5 5.5 0 1 1 17.5 12 Z "
                        + "M11.2 7.5 H12.8 V11.55 L15.55 13.2 L14.75 14.55 L11.2 12.45 Z"
            },
            // Appearance modes: follow the system, light, dark.
            "brightnessAuto": {
                "stroke": "M20.5 12 A8.5 8.5 0 1 1 3.5 12 A8.5 8.5 0 1 1 20.5 12 Z "
                          + "M9.2 16 L12 8 L14.8 16 M10.2 13.3 H13.8"
            },
            "lightMode": {
                "stroke": "M16 12 A4 4 0 1 1 8 12 A4 4 0 1 1 16 12 Z M19.5 12 L22 12 "
                          + "M17.3 17.3 L19.07 19.07 M12 19.5 L12 22 M6.7 17.3 L4.93 19.07 "
                          + "M4.5 12 L2 12 M6.7 6.7 L4.93 4.93 M12 4.5 L12 2 M17.3 6.7 L19.07 4.93"
            },
            "darkMode": {
                "stroke": "M20 14.5 A8.5 8.5 0 1 1 9.5 4 A6.8 6.8 0 0 0 20 14.5 Z"
            },
            "back": {
                "stroke": "M19 12 H5 M11 6 L5 12 L11 18"
            },
            "check": {
                "stroke": "M5 12.5 L10 17.5 L19 7"
            },
            "refresh": {
                "stroke": "M19 12 A7 7 0 1 1 16.95 7.05 M17.5 3.5 V7.5 H13.5"
            },
            "systemUpdate": {
                "stroke": "M8.5 2.5 H15.5 A2 2 0 0 1 17.5 4.5 V19.5 A2 2 0 0 1 15.5 21.5 H8.5 "
                          + "A2 2 0 0 1 6.5 19.5 V4.5 A2 2 0 0 1 8.5 2.5 Z M12 7 V15 M9 12 L12 15 L15 12"
            },
            "chevronDown": {
                "stroke": "M6.5 9.5 L12 15 L17.5 9.5"
            },
            "chevronRight": {
                "stroke": "M9.5 6.5 L15 12 L9.5 17.5"
            },
            "save": {
                "stroke": "M5 4 H16 L20 8 V19 A1 1 0 0 1 19 20 H5 A1 1 0 0 1 4 19 V5 "
                          + "A1 1 0 0 1 5 4 Z M8 4 V8.5 H15 V4 M7.5 20 V14 H16.5 V20"
            },
            "person": {
                "stroke": "M16 8 A4 4 0 1 1 8 8 A4 4 0 1 1 16 8 Z M4.5 20.5 A7.5 6.5 0 0 1 19.5 20.5"
            },
            "edit": {
                "stroke": "M4 20 V16.2 L15.3 4.9 A1.9 1.9 0 0 1 18 4.9 L19.1 6 A1.9 1.9 0 0 1 19.1 8.7 "
                          + "L7.8 20 Z M13.5 6.7 L17.3 10.5"
            },
            "wifi": {
                "stroke": "M2.5 9 A14 14 0 0 1 21.5 9 M5.5 12.5 A9.5 9.5 0 0 1 18.5 12.5 "
                          + "M8.5 16 A5 5 0 0 1 15.5 16",
                "fill": "M13.4 19.2 A1.4 1.4 0 1 1 10.6 19.2 A1.4 1.4 0 1 1 13.4 19.2 Z"
            },
            "wifiOff": {
                "stroke": "M2.5 9 A14 14 0 0 1 8 5.6 M12 4.5 A14 14 0 0 1 21.5 9 "
                          + "M5.5 12.5 A9.5 9.5 0 0 1 10 9.6 M15.5 10.5 A9.5 9.5 0 0 1 18.5 12.5 "
                          + "M8.5 16 A5 5 0 0 1 13.5 14.2 M3 3 L21 21",
                "fill": "M13.4 19.2 A1.4 1.4 0 1 1 10.6 19.2 A1.4 1.4 0 1 1 13.4 19.2 Z"
            },
            "shieldQuestion": {
                "stroke": "M12 2.5 L19.5 5.5 V11 C19.5 15.8 16.4 19.6 12 21.5 C7.6 19.6 4.5 15.8 "
                          + "4.5 11 V5.5 Z M9.8 9.4 A2.3 2.3 0 1 1 13.2 11.4 C12.4 11.9 12 12.4 "
                          + "12 13.4",
                "fill": "M13.1 16.4 A1.1 1.1 0 1 1 10.9 16.4 A1.1 1.1 0 1 1 13.1 16.4 Z"
            },
            "shieldCross": {
                "stroke": "M12 2.5 L19.5 5.5 V11 C19.5 15.8 16.4 19.6 12 21.5 C7.6 19.6 4.5 15.8 "
                          + "4.5 11 V5.5 Z M9.5 9 L14.5 14 M14.5 9 L9.5 14"
            },
            "clock": {
                "stroke": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 7 V12 L15.5 14"
            },
            "error": {
                "stroke": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 7.5 V12.5",
                "fill": "M13.2 16.2 A1.2 1.2 0 1 1 10.8 16.2 A1.2 1.2 0 1 1 13.2 16.2 Z"
            }
        })

    VectorIcon {
        anchors.fill: parent
        visible: root.known
        strokePath: root._icons[root.name]?.stroke ?? ""
        fillPath: root._icons[root.name]?.fill ?? ""
        color: root.color
        strokeWidth: root.weight
    }
}
