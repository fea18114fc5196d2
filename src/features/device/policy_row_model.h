#pragma once

#include "device_policy.h"
#include "policy_fields.h"

#include <QAbstractListModel>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <vector>

// The policy editor's rows as a list: a heading for each section, the rows of the field table
// that are shown for the current policy, and the closing note. The view draws one delegate per
// kind of row. After an edit only the rows that appear or vanish are inserted or removed and only
// rows whose value changed are reported, so controls already on screen keep what is typed.
class PolicyRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The rows of a DeviceControlController.")

public:
    // What a row shows: a section heading, or a control of the field table.
    enum class RowKind {
        SectionHeading,
        Switch,
        IntegerField,
        TextField,
        MaskedTextField,
        DropDown,
        PackageList,
        Note,
    };
    Q_ENUM(RowKind)

    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        KeyRole,                     // the edited field's name; "section:{title}" for a heading
        LabelRole,                   // label, or a heading's title
        SubtitleRole,                // the line beneath a switch, or the note's text
        HintRole,                    // placeholder of a text field or package entry field
        DenseRole,                   // bool
        OutlinedRole,                // bool
        ValueRole,                   // the stored value: bool, qint64, QString or QStringList
        TextRole,     // a field's starting text: the stored text, or a count in decimal
        OptionsRole,  // drop-down choices: a list of {value, label}
        SelectedRole, // index of the drop-down choice shown
        PackagesRole, // a package list's packages
    };
    Q_ENUM(Role)

    explicit PolicyRowModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows the rows of this policy anew (after a load): every row is rebuilt.
    void reset(const DevicePolicy &policy);
    // Brings the rows in line with the policy after an edit: rows whose condition changed are
    // inserted or removed, rows whose value changed are reported changed, the rest stay as they
    // are.
    void update(const DevicePolicy &policy);

    // Position of the row with this key among the shown rows; -1 when it is not shown.
    Q_INVOKABLE int indexOfKey(const QString &key) const;

private:
    struct Entry {
        RowKind kind;
        const PolicyFields::Row *row; // nullptr for a heading
        QString heading;
    };
    struct Shown {
        int entry;
        QVariant value;
        int selected;
    };

    bool _visible(const Entry &entry, const DevicePolicy &policy) const;
    Shown _snapshot(int entry, const DevicePolicy &policy) const;

    std::vector<Entry> _entries; // every row of the table, headings included, in screen order
    std::vector<Shown> _shown;   // the rows shown now, in screen order
};
