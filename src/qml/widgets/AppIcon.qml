import QtQuick
import Brevant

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
            "devices": {
                "stroke": "M4 16 V6 A2 2 0 0 1 6 4 H17 A2 2 0 0 1 19 6 V7 M2 19 H12 "
                          + "M16.5 9.5 H20.5 A1.5 1.5 0 0 1 22 11 V19 A1.5 1.5 0 0 1 20.5 20.5 "
                          + "H16.5 A1.5 1.5 0 0 1 15 19 V11 A1.5 1.5 0 0 1 16.5 9.5 Z"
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
