/*
 * Serves breakdown rows and attention entries to Qt views as flat, read-only lists. Each model's
 * reset() swaps in a whole new data set between beginResetModel() and endResetModel(), so attached
 * views drop their old indexes. After that, rowCount() bounds the rows, and data() checks an index
 * against it before reading the container.
 */
#include "report_models.h"

void BreakdownModel::reset(Breakdown rows, int denominator) {
    beginResetModel();
    _rows = std::move(rows);
    // Zero or less becomes 1, which keeps the division in data() defined.
    _denominator = denominator > 0 ? denominator : 1;
    endResetModel();
    // Sent after the reset has ended, so handlers read the new rows; it fires even if the count is
    // unchanged.
    emit countChanged();
}

int BreakdownModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant BreakdownModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &[label, count] = _rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return label;
    case CountRole:
        return count;
    case FractionRole:
        // The cast comes before the division: 3 of 12 gives 0.25, where integers would give 0.
        return static_cast<double>(count) / _denominator;
    default:
        return {};
    }
}

QHash<int, QByteArray> BreakdownModel::roleNames() const {
    return {{LabelRole, "label"}, {CountRole, "count"}, {FractionRole, "fraction"}};
}

void AttentionModel::reset(std::shared_ptr<const ReportFigures> figures) {
    beginResetModel();
    _figures = std::move(figures);
    endResetModel();
}

int AttentionModel::rowCount(const QModelIndex &parent) const {
    // Until the first reset() the pointer is null and the list is empty.
    return parent.isValid() || !_figures ? 0 : static_cast<int>(_figures->needsAttention.size());
}

QVariant AttentionModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        !_figures)
        return {};
    const AttentionItem &item = _figures->needsAttention[static_cast<size_t>(index.row())];
    switch (role) {
    case DeviceIdRole:
        return item.device.id();
    case Qt::DisplayRole:
    case FriendlyNameRole:
        return item.device.friendlyName();
    case ReasonRole:
        return item.reason;
    case CompliantRole:
        return item.device.policyCompliant();
    default:
        return {};
    }
}

QHash<int, QByteArray> AttentionModel::roleNames() const {
    return {{DeviceIdRole, "deviceId"},
            {FriendlyNameRole, "friendlyName"},
            {ReasonRole, "reason"},
            {CompliantRole, "compliant"}};
}
