/*
 * Serves list rows through two steps: a row number picks an entry of _visible, which is an index
 * into the shared fleet vector. show() installs both together, and data() reads device fields from
 * the fleet but asks the lookups for assignment and selection on each call. Since those two live
 * outside the model, their owner must call show() or selectionChanged() to make views read them
 * again.
 */
#include "device_list_model.h"

DeviceListModel::DeviceListModel(AssignmentLookup lookup, QObject *parent)
    : QAbstractListModel(parent)
    , _lookup(std::move(lookup)) {}

void DeviceListModel::show(std::shared_ptr<const std::vector<Device>> devices,
                           std::vector<int> visible) {
    // The fleet is compared by pointer, not by content, so a newly fetched fleet resets the model
    // even when its devices are equal.
    if (devices && devices == _devices && visible == _visible) {
        // Only the assignments can have changed (a re-read after a device's page closed).
        if (!_visible.empty())
            emit dataChanged(index(0), index(static_cast<int>(_visible.size()) - 1),
                             {AssignedRole, AssignmentRole});
        return;
    }
    beginResetModel();
    // Both members change inside the reset, so no view pairs old indices with the new fleet.
    _devices = std::move(devices);
    _visible = std::move(visible);
    endResetModel();
}

int DeviceListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() || !_devices ? 0 : static_cast<int>(_visible.size());
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        !_devices)
        return {};
    // With _visible {0, 4, 7}, row 2 reads device 7 of the fleet.
    const Device &device =
        (*_devices)[static_cast<size_t>(_visible[static_cast<size_t>(index.row())])];
    switch (role) {
    case DeviceIdRole:
        return device.id();
    case Qt::DisplayRole:
    case FriendlyNameRole:
        return device.friendlyName();
    case AssignedRole:
        return _lookup(device.id()).isSet();
    case AssignmentRole: {
        const Assignment &assignment = _lookup(device.id());
        if (!assignment.isSet())
            return QStringLiteral("Unassigned");
        const QString email = assignment.userEmail().value_or(QString());
        return email.isEmpty() ? *assignment.userName()
                               : *assignment.userName() + QStringLiteral(" · ") + email;
    }
    case AndroidVersionRole:
        return device.androidVersion();
    case StateRole:
        return device.state();
    case SelectedRole:
        // Before setSelectionLookup() the function is empty and calling it would throw, so rows
        // read as unselected.
        return _selected && _selected(device.id());
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {
        {DeviceIdRole, "deviceId"},
        {FriendlyNameRole, "friendlyName"},
        {AssignedRole, "assigned"},
        {AssignmentRole, "assignment"},
        {AndroidVersionRole, "androidVersion"},
        {StateRole, "deviceState"},
        {SelectedRole, "selected"},
    };
}

void DeviceListModel::selectionChanged(int row) {
    if (_visible.empty() || !_devices)
        return;
    const int last = static_cast<int>(_visible.size()) - 1;
    // A row past the end emits nothing.
    if (row >= 0 && row <= last)
        emit dataChanged(index(row), index(row), {SelectedRole});
    else if (row < 0)
        emit dataChanged(index(0), index(last), {SelectedRole});
}

int DeviceListModel::rowOf(const QString &deviceId) const {
    if (!_devices)
        return -1;
    // Scans only the shown rows, so a device hidden by the search gives -1.
    for (size_t row = 0; row < _visible.size(); ++row) {
        if ((*_devices)[static_cast<size_t>(_visible[row])].id() == deviceId)
            return int(row);
    }
    return -1;
}

const Device &DeviceListModel::deviceAt(int row) const {
    return (*_devices)[static_cast<size_t>(_visible[static_cast<size_t>(row)])];
}
