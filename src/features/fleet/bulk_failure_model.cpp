/*
 * Serves a list of failures to a view, one row each, and swaps the whole list inside a model reset
 * so that views drop their old rows.
 */
#include "bulk_failure_model.h"

void BulkFailureModel::show(std::vector<BulkFailure> failures) {
    beginResetModel();
    _failures = std::move(failures);
    endResetModel();
}

int BulkFailureModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_failures.size());
}

QVariant BulkFailureModel::data(const QModelIndex &index, int role) const {
    // Rejects invalid, foreign and out-of-range indexes before the row is used to index the
    // vector.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BulkFailure &failure = _failures[size_t(index.row())];
    switch (role) {
    case DeviceIdRole:
        return failure.deviceId;
    case Qt::DisplayRole:
    case NameRole:
        return failure.name;
    case FailureRole:
        return failure.error;
    default:
        return {};
    }
}

QHash<int, QByteArray> BulkFailureModel::roleNames() const {
    // These names replace the inherited ones, so delegates reach the name as "name", not
    // "display".
    return {{DeviceIdRole, "deviceId"}, {NameRole, "name"}, {FailureRole, "failure"}};
}
