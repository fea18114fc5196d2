/*
 * Turns one hand-kept list of field names into code. The list macro takes another macro as its
 * argument F and expands it once per field, so each helper defines a short-lived macro, runs the
 * list through it and undefines it again. One helper yields the names as text, the other compares
 * two records field by field, and both therefore agree on names and order. A new field of the
 * record needs its own line in the list before either helper knows about it.
 */
#pragma once

#include "device_policy.h"

#include <QMetaType>
#include <QStringList>

// The 50 fields of DevicePolicy by name, written out here on purpose (not taken from the
// product's tables) so that tests can check those tables against it.
#define BREVANT_POLICY_FIELDS(F)                                                                   \
    F(cameraDisabled)                                                                              \
    F(screenCaptureDisabled)                                                                       \
    F(bluetoothDisabled)                                                                           \
    F(bluetoothConfigDisabled)                                                                     \
    F(wifiConfigDisabled)                                                                          \
    F(tetheringConfigDisabled)                                                                     \
    F(cellBroadcastsConfigDisabled)                                                                \
    F(mobileNetworksConfigDisabled)                                                                \
    F(dataRoamingDisabled)                                                                         \
    F(outgoingCallsDisabled)                                                                       \
    F(smsDisabled)                                                                                 \
    F(usbFileTransferDisabled)                                                                     \
    F(mountPhysicalMediaDisabled)                                                                  \
    F(adjustVolumeDisabled)                                                                        \
    F(unmuteMicrophoneDisabled)                                                                    \
    F(outgoingBeamDisabled)                                                                        \
    F(factoryResetDisabled)                                                                        \
    F(safeBootDisabled)                                                                            \
    F(addUserDisabled)                                                                             \
    F(removeUserDisabled)                                                                          \
    F(modifyAccountsDisabled)                                                                      \
    F(installAppsDisabled)                                                                         \
    F(uninstallAppsDisabled)                                                                       \
    F(keyguardDisabled)                                                                            \
    F(setWallpaperDisabled)                                                                        \
    F(setUserIconDisabled)                                                                         \
    F(credentialsConfigDisabled)                                                                   \
    F(networkResetDisabled)                                                                        \
    F(blockDeveloperSettings)                                                                      \
    F(blockUntrustedApps)                                                                          \
    F(enforcePlayProtect)                                                                          \
    F(passwordEnabled)                                                                             \
    F(passwordQuality)                                                                             \
    F(passwordMinimumLength)                                                                       \
    F(passwordExpirationDays)                                                                      \
    F(passwordHistoryLength)                                                                       \
    F(maximumFailedPasswordsForWipe)                                                               \
    F(defaultPermissionPolicy)                                                                     \
    F(playStoreMode)                                                                               \
    F(blockedApps)                                                                                 \
    F(forcedApps)                                                                                  \
    F(kioskMode)                                                                                   \
    F(kioskApp)                                                                                    \
    F(networkEscapeHatchEnabled)                                                                   \
    F(alwaysOnVpnPackage)                                                                          \
    F(vpnLockdown)                                                                                 \
    F(wifiSsid)                                                                                    \
    F(wifiPassphrase)                                                                              \
    F(encryptionPolicy)                                                                            \
    F(ownerLockScreenInfo)

// The result follows the order of the list above, one entry per line of it, so a test may compare
// it with another table by position as well as by content.
inline QStringList policyFieldNames() {
    QStringList names;
// The # operator turns the field's name into text: F(smsDisabled) becomes names <<
// QStringLiteral("smsDisabled"); and so on down the list. The semicolon belongs inside the macro
// because the entries of the list follow each other with nothing between them.
#define BREVANT_NAME(name) names << QStringLiteral(#name);
    BREVANT_POLICY_FIELDS(BREVANT_NAME)
#undef BREVANT_NAME
    return names;
}

// Names of the fields in which two records differ, in declaration order.
inline QStringList differingFields(const DevicePolicy &a, const DevicePolicy &b) {
    // Stays empty when the records agree in all listed fields. If they differ in smsDisabled and
    // kioskApp, the result is those two names in that order, which makes a failed test say where
    // the records part rather than just that they do.
    QStringList names;
// Here the same name serves twice, as a member of both records and as text. A listed name that the
// record doesn't have therefore stops the build, while a field that is absent from the list is
// silently not compared. The comparison is written as a negated == so that a field's type needs no
// operator other than that one.
#define BREVANT_DIFF(name)                                                                         \
    if (!(a.name == b.name))                                                                       \
        names << QStringLiteral(#name);
    // Expands to one independent if statement per field, so the comparison goes on after the first
    // difference and collects them all.
    BREVANT_POLICY_FIELDS(BREVANT_DIFF)
#undef BREVANT_DIFF
    return names;
}

// Lets a QVariant carry a whole record, which Qt Test needs for data columns of this type. The
// macro specialises a Qt template, so it has to stand outside any namespace, after the full
// definition of the type, and may appear just once for it in a translation unit.
Q_DECLARE_METATYPE(DevicePolicy)
