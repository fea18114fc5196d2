#pragma once

#include "report_figures.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The rows of one breakdown card: label, count and the bar's filled fraction (count over the
// fleet's size).
class BreakdownModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ReportsController")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
public:
    enum Role { LabelRole = Qt::UserRole + 1, CountRole, FractionRole };

    using QAbstractListModel::QAbstractListModel;

    // denominator: the number of devices in the fleet (1 for an empty fleet).
    void reset(Breakdown rows, int denominator);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_rows.size()); }

signals:
    void countChanged();

private:
    Breakdown _rows;
    int _denominator = 1;
};

// The entries of the "Needs attention" card, in the attention order.
class AttentionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ReportsController")
public:
    enum Role { DeviceIdRole = Qt::UserRole + 1, FriendlyNameRole, ReasonRole, CompliantRole };

    using QAbstractListModel::QAbstractListModel;

    // The figures are shared with the controller; the model shows their attention list.
    void reset(std::shared_ptr<const ReportFigures> figures);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::shared_ptr<const ReportFigures> _figures;
};
