/*
 * Holds the chosen mode and whether the platform is dark, and emits changed() when either is
 * updated. The mode is read by load() and stored by setMode() under a text name. The dark flag is
 * set at construction and then follows the platform's notifications, which all end in
 * _refreshSystemDark().
 */
#include "theme_controller.h"

#include "failure.h"
#include "service_registry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QSettings>
#include <QStyleHints>
#include <QtGlobal>

ThemeController::ThemeController(QObject *parent)
    : QObject(parent)
    , _systemDark(_platformIsDark()) {
    // The platform announces a new light/dark setting by changing the application palette (and,
    // from Qt 6.5, through the style hints' colour scheme).
    if (qApp) {
        qApp->installEventFilter(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
                &ThemeController::_refreshSystemDark);
#endif
    }
}

ThemeController *ThemeController::create(QQmlEngine *, QJSEngine *) {
    return registryQmlSingleton<ThemeController>();
}

QCoro::Task<void> ThemeController::load() {
    const QSettings settings;
    if (settings.status() != QSettings::NoError)
        throw IoError(QStringLiteral("The preferences could not be read."));
    // A missing or unknown name gives System.
    _mode = modeFromName(settings.value(QLatin1String(settingsKey)).toString());
    emit changed();
    co_return;
}

void ThemeController::setMode(Mode mode) {
    if (mode == _mode)
        return;
    // The member is set before the signal goes out, so handlers already read the new mode.
    _mode = mode;
    emit changed();
    QSettings settings;
    settings.setValue(QLatin1String(settingsKey), modeName(mode));
}

QString ThemeController::modeName(Mode mode) {
    switch (mode) {
    case Light:
        return QStringLiteral("light");
    case Dark:
        return QStringLiteral("dark");
    // With no default label a compiler can warn about a mode left out here; an unmatched value
    // still ends as "system".
    case System:
        break;
    }
    return QStringLiteral("system");
}

ThemeController::Mode ThemeController::modeFromName(const QString &name) {
    if (name == QLatin1String("light"))
        return Light;
    if (name == QLatin1String("dark"))
        return Dark;
    return System;
}

bool ThemeController::eventFilter(QObject *watched, QEvent *event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        _refreshSystemDark();
    // The event is passed on rather than consumed; returning true would keep the palette change
    // from the application object.
    return QObject::eventFilter(watched, event);
}

// The fallback compares lightness, which runs from 0 to 255, with the midpoint: a window colour of
// #202020 gives 32 and counts as dark, #F0F0F0 gives 240 and counts as light.
bool ThemeController::_platformIsDark() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return true;
    case Qt::ColorScheme::Light:
        return false;
    case Qt::ColorScheme::Unknown:
        break;
    }
#endif
    // Without a colour scheme from the platform, a dark window colour means a dark setting.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// One switch of the platform can arrive twice, as a palette event and from the style hints. The
// comparison lets the second pass without another changed().
void ThemeController::_refreshSystemDark() {
    const bool systemDark = _platformIsDark();
    if (systemDark == _systemDark)
        return;
    _systemDark = systemDark;
    emit changed();
}
