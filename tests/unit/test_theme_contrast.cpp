// The contrast of the theme's colour pairs, computed as WCAG 2.1 defines it, in both appearances:
// text at least 4.5:1 against every surface it is drawn on, and what makes out a control (the
// focus ring, a switch's ring and thumb, a check box's border) at least 3:1.

#include "app_theme.h"

#include <QColor>
#include <QTest>
#include <cmath>

namespace {

// Turns one sRGB component in 0..1 into linear light: a straight line near black, a power curve
// above it. 0x76 is 118/255 = 0.463, so it takes the curve and gives about 0.181.
double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored here: a
// translucent colour must go through over() first.
double luminance(const QColor &colour) {
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The lighter colour is the numerator whichever argument it is, so the order does not matter and
// the ratio is at least 1. The 0.05 also keeps the divisor above zero when one colour is black.
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` (possibly translucent) painted over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom) {
    // The weight of `top`; `bottom` gets the rest. An alpha of 0x99 is 153/255 = 0.6, so the
    // result is 60 % top and 40 % bottom. fromRgbF() without an alpha argument makes it opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

constexpr double kText = 4.5;
constexpr double kNonText = 3.0;

// The colours are named by role, not by value, so one entry serves both appearances.
struct Pair {
    const char *foreground;
    // A translucent background is painted over `base` first.
    const char *background;
    // Empty when the background is opaque by itself. Never null, as its first character is read to
    // tell the two cases apart.
    const char *base;
    double minimum;
    const char *where;
};

// Every pair the screens draw; "sheet" is the surface of menus and dialogs.
constexpr Pair kPairs[] = {
    {"onSurface", "surface", "", kText, "text on cards"},
    {"onSurface", "background", "", kText, "text on the page"},
    {"onSurface", "surfaceContainerHigh", "", kText, "text in menus and dialogs"},
    {"onSurfaceVariant", "surface", "", kText, "secondary text on cards"},
    {"onSurfaceVariant", "background", "", kText, "secondary text on the page"},
    {"onSurfaceVariant", "surfaceContainerHigh", "", kText, "secondary text on the sheet"},
    {"onSurfaceVariant", "textFieldFill", "surface", kText, "a field's hint on a card"},
    {"onSurfaceVariant", "textFieldFill", "background", kText, "a field's hint on the page"},
    {"primary", "surface", "", kText, "green text and selected tabs on cards"},
    {"primary", "background", "", kText, "green text on the page"},
    {"primary", "surfaceContainerHigh", "", kText, "green text on the sheet"},
    {"onPrimary", "primary", "", kText, "labels of filled buttons"},
    {"error", "surface", "", kText, "failures on cards"},
    {"error", "background", "", kText, "failures on the page"},
    {"error", "surfaceContainerHigh", "", kText, "“Wipe…” in menus and dialogs"},
    {"onError", "error", "", kText, "labels of filled danger buttons"},
    {"warning", "surface", "", kText, "warnings on cards"},
    {"warning", "background", "", kText, "warnings on the page"},
    {"onPrimaryContainer", "primaryContainer", "", kText, "the rail's selected destination"},
    {"onSecondaryContainer", "secondaryContainer", "", kText, "the bottom bar's selection"},
    {"onInverseSurface", "inverseSurface", "", kText, "the transient message"},
    {"primary", "surface", "", kNonText, "focus ring, switch on, check box on cards"},
    {"primary", "background", "", kNonText, "focus ring on the page"},
    {"primary", "surfaceContainerHigh", "", kNonText, "focus ring on the sheet"},
    {"onSurfaceVariant", "surface", "", kNonText, "a switch's ring when off, a check box"},
    {"onSurfaceVariant", "surfaceContainerHighest", "", kNonText, "an off switch's thumb"},
    {"onPrimary", "primary", "", kNonText, "an on switch's thumb"},
};

} // namespace

class TestThemeContrast : public QObject {
    Q_OBJECT

private slots:
    // One row per pair and appearance, 2 x 27 = 54, so a failing pair does not hide the others.
    // Some pairs are listed under both minimums; `where` keeps their row names apart.
    void pairsReadInBothAppearances_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("pair");
        for (const bool dark : {false, true})
            for (int i = 0; i < int(std::size(kPairs)); ++i)
                QTest::addRow("%s %s on %s%s%s (%s)", dark ? "dark" : "light", kPairs[i].foreground,
                              kPairs[i].background, kPairs[i].base[0] ? " over " : "",
                              kPairs[i].base, kPairs[i].where)
                    << dark << i;
    }
    void pairsReadInBothAppearances() {
        QFETCH(bool, dark);
        QFETCH(int, pair);
        const Pair &p = kPairs[pair];
        AppTheme theme;
        const QVariantMap appearance = dark ? theme.dark() : theme.light();
        // A missing role stops the program: value<QColor>() would turn it into an invalid colour,
        // which counts as opaque black and could pass on a light surface.
        const auto colour = [&](const char *role) {
            const QVariant value = appearance.value(QString::fromLatin1(role));
            if (!value.isValid())
                qFatal("no colour role %s", role);
            return value.value<QColor>();
        };
        QColor background = colour(p.background);
        if (p.base[0])
            background = over(background, colour(p.base));
        // Catches a translucent background listed without a base, whose ratio would be computed as
        // if it were opaque.
        QCOMPARE(background.alpha(), 255);
        const QColor foreground = colour(p.foreground);
        QCOMPARE(foreground.alpha(), 255);
        const double ratio = contrast(foreground, background);
        // The unrounded ratio is compared, so 4.496 fails although the message shows it as 4.50.
        QVERIFY2(ratio >= p.minimum, qPrintable(QStringLiteral("%1 on %2: %3:1, needs %4:1")
                                                    .arg(foreground.name(), background.name())
                                                    .arg(ratio, 0, 'f', 2)
                                                    .arg(p.minimum)));
    }

    // The formula itself, on pairs whose ratios are published.
    void ratioFollowsTheDefinition() {
        QCOMPARE(qRound(contrast(Qt::black, Qt::white) * 100), 2100);
        // About 1.05 / 0.231 = 4.54, just above the minimum for text.
        QCOMPARE(qRound(contrast(QColor(0x76, 0x76, 0x76), Qt::white) * 100), 454);
        // Unlike the greys above, this green has three different components, so swapped channel
        // weights would show up.
        QCOMPARE(qRound(contrast(QColor(0x16, 0xA3, 0x4A), QColor(0xF5, 0xF5, 0xF7)) * 100), 303);
    }
};

QTEST_MAIN(TestThemeContrast)
#include "test_theme_contrast.moc"
