#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The administrator's choice of appearance (follow the system, light or dark), remembered across
// runs under the preference "theme_mode". The registry makes one per run in System mode and starts
// load() at once; the dashboard's appearance menu calls setMode().
class ThemeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The chosen appearance.
    Q_PROPERTY(Mode mode READ mode NOTIFY changed FINAL)
    // Whether the panel is drawn dark now: Dark mode, or System mode while the system is dark.
    Q_PROPERTY(bool dark READ dark NOTIFY changed FINAL)
    // Whether the operating system currently asks for a dark appearance.
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY changed FINAL)

public:
    enum Mode { System, Light, Dark };
    Q_ENUM(Mode)

    // Preference key holding the mode's name.
    static constexpr auto settingsKey = "theme_mode";

    // Deliberately not default-constructible: Qt 6.4 builds a QML singleton with its default
    // constructor when it has one, ignoring create(), and QML would get a second controller.
    explicit ThemeController(QObject *parent);

    // The QML singleton is the registry's instance; QML never owns it.
    static ThemeController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    Mode mode() const { return _mode; }
    bool dark() const { return _mode == Dark || (_mode == System && _systemDark); }
    bool systemDark() const { return _systemDark; }

    // Reads "theme_mode" and takes its mode ("light", "dark", anything else System), then
    // notifies, also when the mode stays the same. Fails when the preferences cannot be read;
    // the mode then stays as it is.
    QCoro::Task<void> load();

    // Switches to `mode`: the same mode changes nothing; a new one is applied and notified at
    // once, and only then written to the preferences. A failed write is ignored: the mode stays
    // in force for this run.
    Q_INVOKABLE void setMode(ThemeController::Mode mode);

    // Persisted names: "system", "light", "dark".
    static QString modeName(Mode mode);
    // Exactly "light" or "dark"; anything else (other letter case too) is System.
    static Mode modeFromName(const QString &name);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool _platformIsDark();
    void _refreshSystemDark();

    Mode _mode = System;
    bool _systemDark = false;
};
