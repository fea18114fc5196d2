#include "app_theme.h"

#include <QGuiApplication>
#include <array>

namespace {

// Colour roles of the two schemes, ARGB. "background" is the page and title-bar background.
// Everything drawn in a colour on the surfaces it appears on reads at WCAG 2.1 AA in both
// appearances (text 4.5:1, control boundaries and the focus ring 3:1; the unit test computes
// them): the light primary is a darker green than the usual #16A34A (3.0:1 on the page), the
// light error a darker red (#DC2626 gives 4.4:1 on the page) and the dark error a lighter one
// (#FF453A gives 4.1:1 on menus and dialogs).
constexpr std::array<AppTheme::ColourRole, 19> kColourRoles{{
    {"primary", 0xFF15803D, 0xFF30D158},
    {"onPrimary", 0xFFFFFFFF, 0xFF04160B},
    {"primaryContainer", 0xFFDCFCE7, 0xFF0B3D22},
    {"onPrimaryContainer", 0xFF052E16, 0xFFB7F7CC},
    {"secondary", 0xFF1D1D1F, 0xFFF5F5F7},
    {"onSecondary", 0xFFFFFFFF, 0xFF1D1D1F},
    {"secondaryContainer", 0xFFE8E8ED, 0xFF2C2C2E},
    {"onSecondaryContainer", 0xFF1D1D1F, 0xFFF5F5F7},
    {"tertiary", 0xFF0071E3, 0xFF0A84FF},
    {"onTertiary", 0xFFFFFFFF, 0xFFFFFFFF},
    {"error", 0xFFB91C1C, 0xFFFF6961},
    {"onError", 0xFFFFFFFF, 0xFF3A0906},
    {"surface", 0xFFFFFFFF, 0xFF1C1C1E},
    {"onSurface", 0xFF1D1D1F, 0xFFF5F5F7},
    {"surfaceContainerHighest", 0xFFF5F5F7, 0xFF2C2C2E},
    {"onSurfaceVariant", 0xFF6E6E73, 0xFFAEAEB2},
    {"outline", 0xFFD2D2D7, 0xFF48484A},
    {"outlineVariant", 0xFFE5E5EA, 0xFF38383A},
    {"background", 0xFFF5F5F7, 0xFF000000},
}};

// Standard type scale; weights and letter spacing as the panel sets them (others keep the
// scale's own values).
constexpr std::array<AppTheme::TextStyle, 13> kTextStyles{{
    {"displaySmall", 36, 700, -0.5},
    {"headlineMedium", 28, 700, -0.5},
    {"headlineSmall", 24, 700, -0.3},
    {"titleLarge", 22, 700, -0.2},
    {"titleMedium", 16, 600, 0.15},
    {"titleSmall", 14, 500, 0.1},
    {"labelLarge", 14, 600, 0.1},
    {"labelMedium", 12, 500, 0.5},
    {"labelSmall", 11, 500, 0.5},
    {"bodyLarge", 16, 400, 0.5},
    {"bodyMedium", 14, 400, 0.25},
    {"bodySmall", 12, 400, 0.4},
    // The text of filled and outlined buttons.
    {"button", 15, 600, 0.1},
}};

QColor withAlpha(QRgb rgb, qreal alpha) {
    QColor colour = QColor::fromRgba(rgb);
    colour.setAlphaF(float(alpha));
    return colour;
}

QRgb role(bool dark, const char *name) {
    for (const auto &entry : kColourRoles)
        if (qstrcmp(entry.name, name) == 0)
            return dark ? entry.dark : entry.light;
    Q_UNREACHABLE();
    return 0;
}

} // namespace

std::span<const AppTheme::ColourRole> AppTheme::colourRoles() {
    return kColourRoles;
}

std::span<const AppTheme::TextStyle> AppTheme::textStyleTable() {
    return kTextStyles;
}

QStringList AppTheme::fallbackFamilies() {
    return {QStringLiteral("SF Pro Text"),   QStringLiteral("SF Pro Display"),
            QStringLiteral("-apple-system"), QStringLiteral("Helvetica Neue"),
            QStringLiteral("Segoe UI"),      QStringLiteral("Roboto")};
}

QStringList AppTheme::fontFamilies() {
    QStringList families{QGuiApplication::font().family()};
    for (const QString &family : fallbackFamilies())
        if (!families.contains(family, Qt::CaseInsensitive))
            families << family;
    return families;
}

QFont AppTheme::font(const TextStyle &style) {
    QFont font = QGuiApplication::font();
    font.setFamilies(fontFamilies());
    font.setPixelSize(style.pixelSize);
    font.setWeight(QFont::Weight(style.weight));
    // Fonts hold letter spacing in 1/64 pixel steps and cut off the rest; take the nearest step.
    font.setLetterSpacing(QFont::AbsoluteSpacing, qRound(style.letterSpacing * 64) / 64.0);
    return font;
}

QVariantMap AppTheme::textStyles() {
    QVariantMap styles;
    for (const auto &style : kTextStyles)
        styles.insert(QString::fromLatin1(style.name), font(style));
    return styles;
}

QVariantMap AppTheme::_build(bool dark) {
    QVariantMap theme;
    for (const auto &entry : kColourRoles)
        theme.insert(QString::fromLatin1(entry.name),
                     QColor::fromRgba(dark ? entry.dark : entry.light));
    theme.insert(QStringLiteral("dark"), dark);

    // Component colours that follow from the roles.
    theme.insert(QStringLiteral("textFieldFill"),
                 withAlpha(role(dark, "surfaceContainerHighest"), dark ? 0.4 : 0.6));
    theme.insert(QStringLiteral("cardShadow"), withAlpha(0xFF000000, dark ? 0.0 : 0.04));
    theme.insert(QStringLiteral("inverseSurface"), QColor::fromRgba(role(dark, "onSurface")));
    theme.insert(QStringLiteral("onInverseSurface"), QColor::fromRgba(role(dark, "surface")));
    theme.insert(QStringLiteral("inversePrimary"), QColor::fromRgba(role(!dark, "primary")));
    // The sheet of menus and dialogs: one step above the surface, so that in the dark scheme
    // they stand off the cards below them.
    theme.insert(QStringLiteral("surfaceContainerHigh"),
                 QColor::fromRgba(role(dark, dark ? "surfaceContainerHighest" : "surface")));
    theme.insert(QStringLiteral("shadow"), QColor::fromRgba(0xFF000000));
    theme.insert(QStringLiteral("scrim"), withAlpha(0xFF000000, dark ? 0.6 : 0.32));
    // Figures and facts that call for attention (a stale device, an old security patch): a
    // deep orange, darker in the light appearance than the usual #E65100 (3.5:1 on the page).
    theme.insert(QStringLiteral("warning"), QColor::fromRgba(dark ? 0xFFFFB74D : 0xFFB84300));
    // Elevated surfaces are not tinted with the primary colour.
    theme.insert(QStringLiteral("surfaceTint"), QColor(Qt::transparent));
    return theme;
}
