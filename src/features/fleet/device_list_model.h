#pragma once

#include "device.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <vector>

// The rows of the fleet list: the devices that match the search, in the fleet's order. Rows are
// built by the view only as they scroll into sight; the model hands out values, not QML objects.
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by DevicesController")
public:
    enum Role {
        DeviceIdRole = Qt::UserRole + 1,
        FriendlyNameRole,
        AssignedRole,   // the assignment is set
        AssignmentRole, // "name · email", "name", or "Unassigned"
        AndroidVersionRole,
        StateRole,
        SelectedRole, // the device is among the fleet screen's selected devices
    };

    using AssignmentLookup = std::function<const Assignment &(const QString &deviceId)>;
    using SelectionLookup = std::function<bool(const QString &deviceId)>;

    explicit DeviceListModel(AssignmentLookup lookup, QObject *parent = nullptr);

    void setSelectionLookup(SelectionLookup lookup) { _selected = std::move(lookup); }
    // The selection changed: of one row, or of every row when row is -1. Only the rows the view
    // has built read it again.
    void selectionChanged(int row = -1);
    // The device shown at a row (the row must exist).
    const Device &deviceAt(int row) const;
    // The row showing the device with `deviceId`, or -1.
    Q_INVOKABLE int rowOf(const QString &deviceId) const;

    // Shows the given devices (indices into `devices`). When they are the rows already shown
    // (the same fleet, the same devices in the same order), the rows are updated in place, so
    // that the list keeps its scroll position; otherwise the model is reset.
    void show(std::shared_ptr<const std::vector<Device>> devices, std::vector<int> visible);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    AssignmentLookup _lookup;
    SelectionLookup _selected;
    std::shared_ptr<const std::vector<Device>> _devices;
    std::vector<int> _visible;
};
