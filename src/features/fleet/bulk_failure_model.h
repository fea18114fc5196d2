#pragma once

#include "bulk_command.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

// The devices a run over many devices failed on, with each failure's text, for the summary's
// list. Replaced whole once per run.
class BulkFailureModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by BulkRunner")
public:
    enum Role {
        DeviceIdRole = Qt::UserRole + 1,
        NameRole,
        FailureRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void show(std::vector<BulkFailure> failures);
    const std::vector<BulkFailure> &failures() const { return _failures; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<BulkFailure> _failures;
};
