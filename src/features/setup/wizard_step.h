#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The steps of the first-run wizard, in order. The boot gate also uses Done for "no setup left".
namespace WizardStepNs {
Q_NAMESPACE
QML_NAMED_ELEMENT(WizardStep)

enum class WizardStep { DbInit, CreateAdmin, Done };
Q_ENUM_NS(WizardStep)
} // namespace WizardStepNs

using WizardStep = WizardStepNs::WizardStep;
