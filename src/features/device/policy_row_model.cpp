/*
 * Turns the table of policy rows into a flat list for the editor, with section headings as rows of
 * their own and the closing note at the end. The constructor fills the full list of entries once;
 * the shown list holds the entries visible for a policy, each with a snapshot of its value. Reads
 * through data() use only these two lists and never the policy, so a changed policy appears only
 * after reset() or update().
 */
#include "policy_row_model.h"

namespace {

PolicyRowModel::RowKind rowKind(PolicyFields::ControlKind kind) {
    using K = PolicyFields::ControlKind;
    using R = PolicyRowModel::RowKind;
    switch (kind) {
    case K::Switch:
        return R::Switch;
    case K::IntegerField:
        return R::IntegerField;
    case K::TextField:
        return R::TextField;
    case K::MaskedTextField:
        return R::MaskedTextField;
    case K::DropDown:
        return R::DropDown;
    case K::PackageList:
        return R::PackageList;
    case K::Note:
        break;
    }
    // Also reached by Note, which breaks out of the switch, so every path returns a kind.
    // SectionHeading is never returned, as headings have no control kind.
    return R::Note;
}

} // namespace

PolicyRowModel::PolicyRowModel(QObject *parent)
    : QAbstractListModel(parent) {
    for (const PolicyFields::Section &section : PolicyFields::sections()) {
        _entries.push_back({RowKind::SectionHeading, nullptr, section.title});
        // The pointer refers to the static table, which outlives the model, so the row is not
        // copied.
        for (const PolicyFields::Row &row : section.rows)
            _entries.push_back({rowKind(row.kind), &row, {}});
    }
    _entries.push_back({RowKind::Note, &PolicyFields::closingNote(), {}});
    // Gives the model the rows of a default policy until a real one is passed in.
    reset(DevicePolicy{});
}

int PolicyRowModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant PolicyRowModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Shown &shown = _shown[size_t(index.row())];
    const Entry &entry = _entries[size_t(shown.entry)];
    const PolicyFields::Row *row = entry.row;
    switch (role) {
    case KindRole:
        return int(entry.kind);
    case KeyRole:
        // The prefix keeps headings apart from field keys: the heading "Network" gets the key
        // "section:Network".
        return row ? row->key : QStringLiteral("section:") + entry.heading;
    case Qt::DisplayRole:
    case LabelRole:
        return row ? row->label : entry.heading;
    case SubtitleRole:
        return row ? row->subtitle : QString();
    case HintRole:
        return row ? row->hint : QString();
    case DenseRole:
        return row ? row->dense : true;
    case OutlinedRole:
        return row ? row->outlined : true;
    case ValueRole:
        return shown.value;
    case TextRole:
        // The snapshot holds a number here, which the string check below would turn into an empty
        // text.
        if (entry.kind == RowKind::IntegerField)
            return QString::number(shown.value.toLongLong());
        return shown.value.typeId() == QMetaType::QString ? shown.value.toString() : QString();
    case OptionsRole: {
        QVariantList options;
        if (row)
            for (const PolicyFields::Option &option : row->options)
                options.append(QVariantMap{{QStringLiteral("value"), option.value},
                                           {QStringLiteral("label"), option.label}});
        return options;
    }
    case SelectedRole:
        return shown.selected;
    case PackagesRole:
        return shown.value.typeId() == QMetaType::QStringList ? shown.value.toStringList()
                                                              : QStringList();
    default:
        return {};
    }
}

QHash<int, QByteArray> PolicyRowModel::roleNames() const {
    return {
        {KindRole, "kind"},         {KeyRole, "key"},           {LabelRole, "label"},
        {SubtitleRole, "subtitle"}, {HintRole, "hint"},         {DenseRole, "dense"},
        {OutlinedRole, "outlined"}, {ValueRole, "value"},       {TextRole, "startText"},
        {OptionsRole, "options"},   {SelectedRole, "selected"}, {PackagesRole, "packages"},
    };
}

bool PolicyRowModel::_visible(const Entry &entry, const DevicePolicy &policy) const {
    return !entry.row || entry.row->shownFor(policy);
}

PolicyRowModel::Shown PolicyRowModel::_snapshot(int entry, const DevicePolicy &policy) const {
    const PolicyFields::Row *row = _entries[size_t(entry)].row;
    if (!row)
        return {entry, {}, -1};
    return {entry, PolicyFields::fieldValue(policy, row->key),
            PolicyFields::selectedOptionIndex(policy, row->key)};
}

// Tells views to start over, which discards their row state; update() is the gentler way to follow
// single edits.
void PolicyRowModel::reset(const DevicePolicy &policy) {
    beginResetModel();
    _shown.clear();
    for (int i = 0; i < int(_entries.size()); ++i)
        if (_visible(_entries[size_t(i)], policy))
            _shown.push_back(_snapshot(i, policy));
    endResetModel();
}

void PolicyRowModel::update(const DevicePolicy &policy) {
    // Both the shown rows and the table are in screen order, so one walk over the table finds
    // every row to insert, remove or refresh.
    int position = 0;
    for (int i = 0; i < int(_entries.size()); ++i) {
        // The position marks the first shown row not yet handled. When kioskMode is switched on,
        // the shown entries are 0, 1, 3 and so on; at entry 2 the position holds entry 3, so
        // kioskApp was not shown and is inserted at 2.
        const bool wasShown = position < int(_shown.size()) && _shown[size_t(position)].entry == i;
        const bool nowShown = _visible(_entries[size_t(i)], policy);
        if (wasShown && nowShown) {
            Shown fresh = _snapshot(i, policy);
            Shown &current = _shown[size_t(position)];
            // The selection is compared along with the value, and unchanged rows send no signal.
            if (fresh.value != current.value || fresh.selected != current.selected) {
                current = std::move(fresh);
                // Only the value roles: the row's label and options stay, so a drop-down keeps
                // its model and a field its state.
                const QModelIndex at = index(position);
                emit dataChanged(at, at, {ValueRole, TextRole, SelectedRole, PackagesRole});
            }
            ++position;
        } else if (wasShown) {
            // The position stays put, because the next shown row moves into it after the removal.
            // The list may change only between the begin and end calls, which is how views keep
            // their row numbers right.
            beginRemoveRows({}, position, position);
            _shown.erase(_shown.begin() + position);
            endRemoveRows();
        } else if (nowShown) {
            beginInsertRows({}, position, position);
            _shown.insert(_shown.begin() + position, _snapshot(i, policy));
            endInsertRows();
            ++position;
        }
    }
}

// Searches shown rows only, so a hidden field gives -1, and the result can go stale with the next
// update().
int PolicyRowModel::indexOfKey(const QString &key) const {
    for (int i = 0; i < int(_shown.size()); ++i)
        if (data(index(i), KeyRole).toString() == key)
            return i;
    return -1;
}
