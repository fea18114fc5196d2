#pragma once

#include "local_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// A fresh per-user data folder, cache folder and preferences file for one test. It points
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME (and QSettings, which reads its folder only
// once per process) into a temporary folder, and forgets the open local database before and
// after the test.
//
// Windows has no such variables: the data folder is always under %APPDATA% and the preferences in
// the registry. There the profile empties the panel's own folders and registry key instead (each
// test program runs in a Wine prefix of its own), and a test that needs to move them is skipped
// (`canMoveFolders`).
class IsolatedProfile {
public:
    IsolatedProfile() {
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
        LocalDatabase::resetForTesting();
#if defined(Q_OS_WIN)
        forgetWindowsProfile();
        // %APPDATA%, two levels above its "Brevant/Brevant MDM" (which need not exist).
        const QFileInfo appData(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        _dataHome = QFileInfo(appData.path()).path();
        _configHome = _root.filePath(QStringLiteral("config"));
#else
        setDataHome(_root.filePath(QStringLiteral("data")));
        setConfigHome(_root.filePath(QStringLiteral("config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(_root.filePath(QStringLiteral("cache"))));
#endif
    }
    ~IsolatedProfile() {
        LocalDatabase::resetForTesting();
#if defined(Q_OS_WIN)
        forgetWindowsProfile();
#endif
    }

#if defined(Q_OS_WIN)
    static constexpr bool canMoveFolders = false;
#else
    static constexpr bool canMoveFolders = true;
#endif
    IsolatedProfile(const IsolatedProfile &) = delete;
    IsolatedProfile &operator=(const IsolatedProfile &) = delete;

    QString root() const {
        return _root.path();
    }
    QString dataHome() const {
        return _dataHome;
    }
    QString configHome() const {
        return _configHome;
    }
    // Where the panel's files go for organisation "Brevant", application "Brevant MDM".
    QString appDataFolder() const {
        return _dataHome + QStringLiteral("/Brevant/Brevant MDM");
    }
    QString databaseFile() const {
        return appDataFolder() + QStringLiteral("/brevant_panel.db");
    }
    QString settingsFile() const {
        return _configHome + QStringLiteral("/Brevant/Brevant MDM.conf");
    }

    void setDataHome(const QString &path) {
        _dataHome = path;
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    void setConfigHome(const QString &path) {
        _configHome = path;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    }

    // A path under a regular file: no folder can ever be created there.
    QString blockedPath() const {
        const QString file = _root.filePath(QStringLiteral("not-a-folder"));
        QFile f(file);
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.close();
        return file + QStringLiteral("/below");
    }

private:
#if defined(Q_OS_WIN)
    static void forgetWindowsProfile() {
        for (auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppLocalDataLocation,
                              QStandardPaths::CacheLocation})
            QDir(QStandardPaths::writableLocation(location)).removeRecursively();
        QSettings().clear();
    }
#endif

    QTemporaryDir _root;
    QString _dataHome;
    QString _configHome;
};
