/*
 * Checks how ThemeController loads, stores and announces the chosen mode and derives dark() from
 * it, and which colours and fonts AppTheme hands out. The first slot redirects QSettings to a
 * temporary folder and has to run before any other access to the settings. After that store()
 * plants a value under the controller's own key, the controller loads it or changes it, and
 * stored() shows what is left. The stored value outlives each test, so the controller tests set it
 * before they load.
 */
#include "app_theme.h"
#include "await.h"
#include "failure.h"
#include "theme_controller.h"

// QML must get the registry's controller through create(): with a default constructor Qt 6.4
// would make its own.
static_assert(!std::is_default_constructible_v<ThemeController>);

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Taken from the controller, so the tests and the code they check use the same entry.
const QString kKey = QString::fromLatin1(ThemeController::settingsKey);

// An invalid QVariant removes the key, which is how a test asks for "nothing stored yet". The
// QSettings object is local, so its destructor has written the change out when this returns.
void store(const QVariant &value) {
    QSettings settings;
    if (value.isValid())
        settings.setValue(kKey, value);
    else
        settings.remove(kKey);
}

// Gives an invalid QVariant when the key is absent, so the result can be compared directly with
// what was passed to store().
QVariant stored() {
    return QSettings().value(kKey);
}
} // namespace

class TestThemeController : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(_home.isValid());
        // Has to be set before the first QSettings is built, or the settings would resolve to the
        // user's own configuration folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home.path()));
        // A QSettings built without arguments finds its place from these two names, so they must
        // be set before store() or stored() is called.
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
#if defined(Q_OS_WIN)
        // The registry of this test's own Wine prefix (Windows has no XDG folders).
        QSettings().clear();
#else
        // Stops the run if the redirection did not work: when initTestCase() fails, QTest runs
        // none of the other tests, so none of them writes to real preferences.
        QVERIFY(QSettings().fileName().startsWith(_home.path()));
#endif
    }

    void loadTakesTheStoredMode_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<ThemeController::Mode>("expected");
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << ThemeController::Light;
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << ThemeController::Dark;
        QTest::newRow("system") << QVariant(QStringLiteral("system")) << ThemeController::System;
        // The names are matched exactly: "Dark" is as unknown as "bogus", and both end up as
        // System.
        QTest::newRow("other letter case")
            << QVariant(QStringLiteral("Dark")) << ThemeController::System;
        QTest::newRow("unknown") << QVariant(QStringLiteral("bogus")) << ThemeController::System;
        QTest::newRow("absent") << QVariant() << ThemeController::System;
    }
    void loadTakesTheStoredMode() {
        QFETCH(QVariant, value);
        QFETCH(ThemeController::Mode, expected);
        store(value);
        ThemeController controller(nullptr);
        QSignalSpy changed(&controller, &ThemeController::changed);
        awaitTask(controller.load());
        QCOMPARE(controller.mode(), expected);
        // Notified once, also when the mode stays System.
        QCOMPARE(changed.count(), 1);
        // Loading does not write back: "bogus" stays stored although the mode became System.
        QCOMPARE(stored(), value);
    }

    void loadFailsWhenThePreferencesCannotBeRead() {
#if defined(Q_OS_WIN)
        QSKIP("the preferences are in the registry: there is no file to make unreadable");
#endif
        // Writing a value first makes the file and its parent folder exist, so that the removal
        // below succeeds.
        store(QStringLiteral("dark"));
        const QString file = QSettings().fileName();
        QVERIFY(QFile::remove(file));
        // A missing file would merely read as "nothing stored"; a folder in its place makes the
        // read itself fail.
        QVERIFY(QDir().mkpath(file)); // a folder where the file should be
        ThemeController controller(nullptr);
        QSignalSpy changed(&controller, &ThemeController::changed);
        QVERIFY_THROWS_EXCEPTION(IoError, awaitTask(controller.load()));
        QCOMPARE(controller.mode(), ThemeController::System);
        QCOMPARE(changed.count(), 0);
        // Clears the path again, since later tests need to create the settings file there.
        QVERIFY(QDir(file).removeRecursively());
    }

    void setModeToTheCurrentModeDoesNothing() {
        store(QStringLiteral("dark"));
        ThemeController controller(nullptr);
        // The controller must really be in Dark first, or the setMode() below would be a change.
        awaitTask(controller.load());
        // Changed behind the controller's back, to see any write.
        store(QStringLiteral("bogus"));
        QSignalSpy changed(&controller, &ThemeController::changed);
        controller.setMode(ThemeController::Dark);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(stored(), QVariant(QStringLiteral("bogus")));
    }

    // Each row starts from a mode other than the one it sets, because setting the current mode
    // does nothing. An empty `before` means no stored value, hence System.
    void setModeNotifiesThenStores_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<ThemeController::Mode>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("light") << QString() << ThemeController::Light << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("light") << ThemeController::Dark
                              << QStringLiteral("dark");
        QTest::newRow("system") << QStringLiteral("dark") << ThemeController::System
                                << QStringLiteral("system");
    }
    void setModeNotifiesThenStores() {
        QFETCH(QString, before);
        QFETCH(ThemeController::Mode, mode);
        QFETCH(QString, name);
        store(before.isEmpty() ? QVariant() : QVariant(before));
        ThemeController controller(nullptr);
        awaitTask(controller.load());

        QList<QPair<ThemeController::Mode, QVariant>> seen;
        // The connection is within one thread, so the lambda runs while the signal is being
        // emitted and sees the settings as they are at that moment. In the "dark" row it records
        // Dark together with "light".
        connect(&controller, &ThemeController::changed, this, [&] {
            seen.append({controller.mode(), stored()});
        });
        controller.setMode(mode);

        // The appearance changed before the new value was written.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].first, mode);
        QCOMPARE(seen[0].second, before.isEmpty() ? QVariant() : QVariant(before));
        QCOMPARE(stored(), QVariant(name));

        // A second controller shares no memory with the first, so it can know the mode only from
        // the settings.
        ThemeController next(nullptr);
        awaitTask(next.load());
        QCOMPARE(next.mode(), mode);
    }

    void darkFollowsTheSystemOnlyInSystemMode() {
        // The palette belongs to the whole application, so it is put back further down.
        const QPalette original = QGuiApplication::palette();
        store(QVariant());
        ThemeController controller(nullptr);
        awaitTask(controller.load());
        QVERIFY(!controller.systemDark());
        QVERIFY(!controller.dark());

        QSignalSpy changed(&controller, &ThemeController::changed);
        // QPalette derives its other colours from this one, which gives a dark window with light
        // text. The count is checked without running the event loop, so the notification has to
        // come from within this call.
        QGuiApplication::setPalette(QPalette(QColor(0x20, 0x20, 0x20)));
        QCOMPARE(changed.count(), 1);
        QVERIFY(controller.systemDark());
        QVERIFY(controller.dark());

        // The palette is still dark here, so only the chosen mode can make dark() false.
        controller.setMode(ThemeController::Light);
        QVERIFY(!controller.dark());
        controller.setMode(ThemeController::Dark);
        QVERIFY(controller.dark());

        // Restored while the mode is Dark: systemDark() follows the palette at once, dark() does
        // not until the mode is System again.
        QGuiApplication::setPalette(original);
        QVERIFY(!controller.systemDark());
        QVERIFY(controller.dark());
        controller.setMode(ThemeController::System);
        QVERIFY(!controller.dark());
    }

    void appearancesHoldTheSchemes_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QColor>("colour");
        // fromRgba() keeps the alpha byte, which the QColor constructor taking a QRgb ignores; the
        // translucent rows below depend on it.
        const auto argb = [](QRgb value) {
            return QColor::fromRgba(value);
        };
        QTest::newRow("light primary") << false << "primary" << argb(0xFF15803D);
        QTest::newRow("light on surface variant")
            << false << "onSurfaceVariant" << argb(0xFF6E6E73);
        QTest::newRow("light background") << false << "background" << argb(0xFFF5F5F7);
        QTest::newRow("dark primary") << true << "primary" << argb(0xFF30D158);
        QTest::newRow("dark on error") << true << "onError" << argb(0xFF3A0906);
        QTest::newRow("dark background") << true << "background" << argb(0xFF000000);
        QTest::newRow("light text field fill")
            << false << "textFieldFill" << argb(0x99F5F5F7); // 60 %
        QTest::newRow("dark text field fill")
            << true << "textFieldFill" << argb(0x662C2C2E);                              // 40 %
        QTest::newRow("light card shadow") << false << "cardShadow" << argb(0x0A000000); // 4 %
        QTest::newRow("dark card shadow") << true << "cardShadow" << argb(0x00000000);
    }
    void appearancesHoldTheSchemes() {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QColor, colour);
        AppTheme theme;
        const QVariantMap appearance = dark ? theme.dark() : theme.light();
        QCOMPARE(appearance.value(QStringLiteral("dark")).toBool(), dark);
        // Compared as 8-bit ARGB values, since QColor's own == also looks at the colour model and
        // the 16-bit components.
        QCOMPARE(appearance.value(role).value<QColor>().rgba(), colour.rgba());
    }

    void everyRoleIsSetInBothAppearances() {
        AppTheme theme;
        const QVariantMap light = theme.light();
        const QVariantMap dark = theme.dark();
        // Adding or removing a role means changing this number too.
        QCOMPARE(AppTheme::colourRoles().size(), 19u);
        for (const auto &role : AppTheme::colourRoles()) {
            const QString name = QString::fromLatin1(role.name);
            QVERIFY2(light.value(name).value<QColor>().rgba() == role.light, role.name);
            QVERIFY2(dark.value(name).value<QColor>().rgba() == role.dark, role.name);
            // Roles in this table must be opaque, so translucent colours such as textFieldFill
            // cannot be among them and have their own rows above.
            QVERIFY2(qAlpha(role.light) == 255 && qAlpha(role.dark) == 255, role.name);
        }
    }

    void textStylesUseTheFallbackFonts() {
        const QStringList families = AppTheme::fontFamilies();
        // The application's font comes first, so the names after it serve only as fallbacks, in
        // this order.
        QCOMPARE(families.first(), QGuiApplication::font().family());
        QCOMPARE(families.mid(1), (QStringList{"SF Pro Text", "SF Pro Display", "-apple-system",
                                               "Helvetica Neue", "Segoe UI", "Roboto"}));
        const QFont title =
            AppTheme::textStyles().value(QStringLiteral("titleLarge")).value<QFont>();
        QCOMPARE(title.families(), families);
        // The size must be set in pixels: for a font sized in points pixelSize() returns -1.
        QCOMPARE(title.pixelSize(), 22);
        QCOMPARE(title.weight(), QFont::Bold);
        // QFont keeps the spacing in steps of 1/64, so -0.2 cannot be held exactly. Half a step is
        // allowed: -13/64 = -0.203 passes, -12/64 = -0.1875 does not.
        QVERIFY(qAbs(title.letterSpacing() - -0.2) <= 1 / 128.0);
        const QFont label =
            AppTheme::textStyles().value(QStringLiteral("labelLarge")).value<QFont>();
        QCOMPARE(label.weight(), QFont::DemiBold);
    }

private:
    // A member, so the folder exists before initTestCase() and is deleted only with the test
    // object, after the last test.
    QTemporaryDir _home;
};

QTEST_MAIN(TestThemeController)
#include "test_theme_controller.moc"
