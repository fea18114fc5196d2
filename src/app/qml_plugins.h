#pragma once

// The panel's QML modules are static libraries: whoever loads its views imports their plugins
// once, in one translation unit.
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Brevant_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_UiPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_FleetPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_DevicePlugin)
Q_IMPORT_QML_PLUGIN(Brevant_EnrollmentPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_ReportsPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_SetupPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Brevant_ShellPlugin)
Q_IMPORT_QML_PLUGIN(BrevantPlugin)
