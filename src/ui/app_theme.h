#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <span>

// The panel's two appearances. Each is a map from role name (lowerCamelCase, as QML uses it) to
// its colour, plus the values the component styles derive from the colours, and the text styles
// shared by both. The colour roles are one table, walked by _build(), by QML and by the tests.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Text styles by name (displaySmall, headlineMedium, … bodySmall) as fonts.
    Q_PROPERTY(QVariantMap textStyles READ textStyles CONSTANT FINAL)
    // The font family list of every text style: the platform default, then the fallbacks.
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT FINAL)

public:
    struct ColourRole {
        const char *name;
        QRgb light;
        QRgb dark;
    };
    struct TextStyle {
        const char *name;
        int pixelSize;
        int weight;
        qreal letterSpacing;
    };

    using QObject::QObject;

    // Every colour role both appearances set, including the page background.
    static std::span<const ColourRole> colourRoles();
    // The standard type scale with the panel's weights and letter spacing.
    static std::span<const TextStyle> textStyleTable();
    // Families tried in order, glyph by glyph, after the platform's default font.
    static QStringList fallbackFamilies();

    // The complete light and dark appearances: every colour role, "dark" (bool) and the derived
    // component colours (textFieldFill, cardShadow, surfaceContainerHigh, inverseSurface,
    // onInverseSurface, inversePrimary, warning, shadow, scrim, surfaceTint).
    Q_INVOKABLE QVariantMap light() const { return _build(false); }
    Q_INVOKABLE QVariantMap dark() const { return _build(true); }

    static QFont font(const TextStyle &style);
    static QVariantMap textStyles();
    static QStringList fontFamilies();

private:
    static QVariantMap _build(bool dark);
};
