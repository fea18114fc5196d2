#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Load state of a screen controller. Views draw Idle and Loading alike, as a progress indicator.
namespace ViewStatusNs {
Q_NAMESPACE
QML_NAMED_ELEMENT(ViewStatus)

enum class ViewStatus { Idle, Loading, Ready, Error };
Q_ENUM_NS(ViewStatus)
} // namespace ViewStatusNs

using ViewStatus = ViewStatusNs::ViewStatus;
