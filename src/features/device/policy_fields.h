#pragma once

#include "device_policy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <variant>

// The rows of the policy editor, described once as data: its sections, each row's label, the
// policy field it edits, its kind of control, when it is shown and how typed input is stored.
// The controller and the editor's list model walk this table instead of spelling out each row.
namespace PolicyFields {
Q_NAMESPACE
QML_ELEMENT

enum class ControlKind {
    Switch,          // a flag
    IntegerField,    // a count: the text trimmed and parsed, 0 when it does not parse
    TextField,       // optional text: stored trimmed, blank meaning absent
    MaskedTextField, // optional text with hidden characters: stored exactly as typed
    DropDown,        // a text picked from a fixed table of options
    PackageList,     // a list of packages, edited through the controller's add/remove operations
    Note,            // plain text, no field
};
Q_ENUM_NS(ControlKind)

// One choice of a drop-down: the stored value and the label shown for it.
struct Option {
    QString value;
    QString label = {};
};

// Typed access to the one DevicePolicy member a row edits.
using FieldRef = std::variant<std::monostate, bool DevicePolicy::*, qint64 DevicePolicy::*,
                              QString DevicePolicy::*, std::optional<QString> DevicePolicy::*,
                              QStringList DevicePolicy::*>;

struct Row {
    // The edited field's name, or a name of its own for a row without a field.
    QString key = {};
    ControlKind kind = ControlKind::Switch;
    QString label = {};
    // A line beneath the label (switches) or the note's text.
    QString subtitle = {};
    // Placeholder of a text field or of a package list's entry field.
    QString hint = {};
    // Switches and fields are dense and outlined unless a row says otherwise.
    bool dense = true;
    bool outlined = true;
    QList<Option> options = {};
    FieldRef field = {};
    // Shown only while this holds; null means always shown.
    bool (*visibleWhen)(const DevicePolicy &) = nullptr;
    // Runs after the row stored a new value (e.g. a default that comes with switching on).
    void (*afterChange)(DevicePolicy &) = nullptr;

    // Whether the row is shown for `policy`: the one rule of the editor's rows.
    bool shownFor(const DevicePolicy &policy) const { return !visibleWhen || visibleWhen(policy); }
};

struct Section {
    QString title;
    QList<Row> rows;
};

// The editor's eight sections, in screen order.
const QList<Section> &sections();
// The note that closes the editor, below the last section.
const Row &closingNote();
// The row with that key (a field name), or nullptr.
const Row *findRow(QStringView key);

// The field's current value: a bool, a qint64, a QString (an absent optional text gives an
// empty one) or a QStringList. Invalid for an unknown field or a row without a field.
QVariant fieldValue(const DevicePolicy &policy, QStringView field);

// Stores what the administrator entered into the field's control, by the row's change rule:
//  - switch: the value as a bool;
//  - integer field: the text trimmed and parsed as a decimal integer, 0 when it does not parse;
//  - text field: the text trimmed, blank giving absent;
//  - masked text field: the text exactly as typed, the empty text giving absent;
//  - drop-down: the picked value, which must be one of the row's options.
// Returns false, changing nothing, for an unknown field, a package list (edited through the
// controller's add/remove operations) or a drop-down value outside the row's options.
bool setFieldFromInput(DevicePolicy &policy, QStringView field, const QVariant &input);

// Whether the row is shown for this policy; false for an unknown key.
bool isRowVisible(const DevicePolicy &policy, QStringView rowKey);

// Index of the option a drop-down shows: the one whose value is stored, else the first. A stored
// value outside the table stays stored until another option is picked. -1 for other rows.
int selectedOptionIndex(const DevicePolicy &policy, QStringView field);

// What an integer field stores for the typed text.
qint64 parseIntegerInput(const QString &text);

} // namespace PolicyFields
