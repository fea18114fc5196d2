pragma Singleton
import QtQuick
import Brevant.Ui

// The colours and text styles in effect now. Colours follow ThemeController.dark and cross-fade
// between the light and the dark appearance in 200 ms: one blend factor drives every colour, so
// they all move together and end on the exact scheme values.
QtObject {
    id: root

    readonly property bool dark: ThemeController.dark

    readonly property var _light: AppTheme.light()
    readonly property var _dark: AppTheme.dark()
    // 0 = light appearance, 1 = dark.
    property real _blend: dark ? 1 : 0
    Behavior on _blend {
        NumberAnimation {
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    function _mix(role) {
        const a = _light[role];
        const b = _dark[role];
        const t = _blend;
        if (t <= 0)
            return a;
        if (t >= 1)
            return b;
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                       a.a + (b.a - a.a) * t);
    }

    // `colour` with its alpha replaced by `opacity`.
    function alpha(colour, opacity) {
        return Qt.rgba(colour.r, colour.g, colour.b, opacity);
    }

    // Colour roles.
    readonly property color primary: _mix("primary")
    readonly property alias onPrimary: _onRoles.onPrimary
    readonly property color primaryContainer: _mix("primaryContainer")
    readonly property alias onPrimaryContainer: _onRoles.onPrimaryContainer
    readonly property color secondary: _mix("secondary")
    readonly property alias onSecondary: _onRoles.onSecondary
    readonly property color secondaryContainer: _mix("secondaryContainer")
    readonly property alias onSecondaryContainer: _onRoles.onSecondaryContainer
    readonly property color tertiary: _mix("tertiary")
    readonly property alias onTertiary: _onRoles.onTertiary
    readonly property color error: _mix("error")
    readonly property alias onError: _onRoles.onError
    readonly property color surface: _mix("surface")
    readonly property alias onSurface: _onRoles.onSurface
    readonly property color surfaceContainerHighest: _mix("surfaceContainerHighest")
    readonly property alias onSurfaceVariant: _onRoles.onSurfaceVariant
    readonly property color outline: _mix("outline")
    readonly property color outlineVariant: _mix("outlineVariant")
    // Page and title-bar background.
    readonly property color background: _mix("background")

    // Derived colours.
    readonly property color surfaceContainerHigh: _mix("surfaceContainerHigh")
    readonly property color textFieldFill: _mix("textFieldFill")
    readonly property color cardShadow: _mix("cardShadow")
    readonly property color inverseSurface: _mix("inverseSurface")
    readonly property alias onInverseSurface: _onRoles.onInverseSurface
    readonly property color inversePrimary: _mix("inversePrimary")
    // Facts that call for attention (a stale device, an old security patch).
    readonly property color warning: _mix("warning")
    readonly property color shadow: _mix("shadow")
    readonly property color scrim: _mix("scrim")
    // Elevated surfaces are not tinted: transparent.
    readonly property color surfaceTint: _mix("surfaceTint")

    // The roles named on…, declared on an inner object and aliased here: Qt 6.4 takes the
    // initialiser of a property "onX" as a signal handler when the same object has a property "x"
    // (onSurface beside surface), and the colour would stay black.
    readonly property QtObject _onRoles: QtObject {
        id: _onRoles
        readonly property color onPrimary: root._mix("onPrimary")
        readonly property color onPrimaryContainer: root._mix("onPrimaryContainer")
        readonly property color onSecondary: root._mix("onSecondary")
        readonly property color onSecondaryContainer: root._mix("onSecondaryContainer")
        readonly property color onTertiary: root._mix("onTertiary")
        readonly property color onError: root._mix("onError")
        readonly property color onSurface: root._mix("onSurface")
        readonly property color onSurfaceVariant: root._mix("onSurfaceVariant")
        readonly property color onInverseSurface: root._mix("onInverseSurface")
    }

    // Overlay opacities of the state layer drawn over pressable things.
    readonly property real hoverOpacity: 0.08
    readonly property real focusOpacity: 0.10
    readonly property real pressOpacity: 0.12
    // Opacity of content and containers of disabled controls.
    readonly property real disabledContentOpacity: 0.38
    readonly property real disabledContainerOpacity: 0.12

    // Fonts: the platform default with the fallback list.
    readonly property string fontFamily: AppTheme.fontFamilies[0]
    readonly property var fontFamilies: AppTheme.fontFamilies
    readonly property font displaySmall: AppTheme.textStyles.displaySmall
    readonly property font headlineMedium: AppTheme.textStyles.headlineMedium
    readonly property font headlineSmall: AppTheme.textStyles.headlineSmall
    readonly property font titleLarge: AppTheme.textStyles.titleLarge
    readonly property font titleMedium: AppTheme.textStyles.titleMedium
    readonly property font titleSmall: AppTheme.textStyles.titleSmall
    readonly property font labelLarge: AppTheme.textStyles.labelLarge
    readonly property font labelMedium: AppTheme.textStyles.labelMedium
    readonly property font labelSmall: AppTheme.textStyles.labelSmall
    readonly property font bodyLarge: AppTheme.textStyles.bodyLarge
    readonly property font bodyMedium: AppTheme.textStyles.bodyMedium
    readonly property font bodySmall: AppTheme.textStyles.bodySmall
    // Text of filled and outlined buttons.
    readonly property font button: AppTheme.textStyles.button

    // Corner radii of the component styles.
    readonly property int radiusButton: 12
    readonly property int radiusTextButton: 10
    readonly property int radiusCard: 18
    readonly property int radiusDialog: 20
    readonly property int radiusMenu: 12
    readonly property int radiusRow: 12
    readonly property int radiusChip: 10
}
