#pragma once

#include "device_details.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The rows of one card of the Details tab: a label, the text shown, an optional second line and
// whether the text is drawn in the warning colour. Used for the fact cards and for the lines of
// "Why non-compliant".
class DetailRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by DeviceDetailsController")

public:
    enum Role { LabelRole = Qt::UserRole + 1, TextRole, DetailRole, WarningRole };
    Q_ENUM(Role)

    struct Row {
        QString label;
        QString text;
        QString detail;
        bool warning = false;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<Row> rows);
    static QList<Row> factRows(const QList<DetailFact> &facts);
    // One row per entry: the setting, the reason in words, then the package and the current
    // value (when given) as the second line.
    static QList<Row> nonComplianceRows(const QList<NonComplianceLine> &lines);

private:
    QList<Row> _rows;
};

// The device's apps, narrowed by a filter text that matches the name or the package (any case).
class AppReportModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by DeviceDetailsController")

public:
    enum Role { NameRole = Qt::UserRole + 1, PackageNameRole, VersionRole, StateRole, SourceRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<AppLine> apps);
    void setFilter(const QString &text);
    const QString &filter() const { return _filter; }
    // Every app of the device, whatever the filter.
    int total() const { return int(_apps.size()); }

private:
    void _refilter();

    QList<AppLine> _apps;
    QList<int> _visible; // indices into _apps, in order
    QString _filter;
};
