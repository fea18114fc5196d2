/*
 * Provides two flat list models for the view: one of ready-made text rows, one of apps narrowed by
 * a filter. The app model keeps the full list in _apps and, in _visible, the ascending indexes of
 * the matching apps, which are valid only for the current _apps. A new app list resets the model,
 * while a new filter is turned into row removals and insertions. Every change of the rows has to
 * happen between the matching begin and end calls, or attached views lose track of them.
 */
#include "device_details_models.h"

#include <algorithm>
#include <utility>

int DetailRowModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant DetailRowModel::data(const QModelIndex &index, int role) const {
    // Turns away an invalid index, one of another model or one out of range before at() is
    // reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = _rows.at(index.row());
    switch (role) {
    case LabelRole:
        return row.label;
    case TextRole:
        return row.text;
    case DetailRole:
        return row.detail;
    case WarningRole:
        return row.warning;
    default:
        return {};
    }
}

QHash<int, QByteArray> DetailRowModel::roleNames() const {
    return {
        {LabelRole, "label"}, {TextRole, "text"}, {DetailRole, "detail"}, {WarningRole, "warning"}};
}

void DetailRowModel::reset(QList<Row> rows) {
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

QList<DetailRowModel::Row> DetailRowModel::factRows(const QList<DetailFact> &facts) {
    QList<Row> rows;
    rows.reserve(facts.size());
    for (const DetailFact &fact : facts)
        rows.append({fact.label, fact.text, {}, fact.warning});
    return rows;
}

QList<DetailRowModel::Row>
DetailRowModel::nonComplianceRows(const QList<NonComplianceLine> &lines) {
    QList<Row> rows;
    rows.reserve(lines.size());
    for (const NonComplianceLine &line : lines) {
        // Only the known parts are joined, as in "Package com.a · Current value 5"; a single part
        // gets no separator, and no parts give an empty text.
        QStringList detail;
        if (!line.packageName.isEmpty())
            detail << QStringLiteral("Package %1").arg(line.packageName);
        if (!line.currentValue.isEmpty())
            detail << QStringLiteral("Current value %1").arg(line.currentValue);
        rows.append({line.setting, line.reason, detail.join(QStringLiteral(" · ")), false});
    }
    return rows;
}

int AppReportModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_visible.size());
}

QVariant AppReportModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Takes two steps: the row selects an entry of _visible, and that entry is the position in
    // _apps.
    const AppLine &app = _apps.at(_visible.at(index.row()));
    switch (role) {
    case NameRole:
        return app.name;
    case PackageNameRole:
        return app.packageName;
    case VersionRole:
        return app.version;
    case StateRole:
        return app.state;
    case SourceRole:
        return app.source;
    default:
        return {};
    }
}

QHash<int, QByteArray> AppReportModel::roleNames() const {
    return {{NameRole, "name"},
            {PackageNameRole, "packageName"},
            {VersionRole, "version"},
            {StateRole, "state"},
            {SourceRole, "source"}};
}

void AppReportModel::reset(QList<AppLine> apps) {
    beginResetModel();
    _apps = std::move(apps);
    // Runs inside the reset because it rewrites _visible. The filter itself survives, so a new app
    // list is narrowed at once.
    _refilter();
    endResetModel();
}

void AppReportModel::setFilter(const QString &text) {
    const QString filter = text.trimmed();
    if (filter == _filter)
        return;
    // Rows leave and come, never a reset: a reset makes a list build its header again, and with
    // it the filter field being typed in.
    const QList<int> before = _visible;
    _filter = filter;
    _refilter();
    // _refilter has overwritten _visible without telling the views, so the old rows are put back
    // and changed step by step. From 0, 2, 3, 5 to 2, 4, 5: the rows of 3 and then 0 are removed,
    // leaving 2, 5, and 4 is inserted at row 1.
    const QList<int> after = std::exchange(_visible, before);
    // Rows that go, from the end so that the rows before keep their positions.
    for (int row = int(_visible.size()) - 1; row >= 0;) {
        // The binary search relies on the ascending order in which _refilter appends the indexes.
        if (std::binary_search(after.cbegin(), after.cend(), _visible.at(row))) {
            --row;
            continue;
        }
        // Neighbouring rows that go are collected into one removal, from first to row.
        int first = row;
        while (first > 0 &&
               !std::binary_search(after.cbegin(), after.cend(), _visible.at(first - 1)))
            --first;
        beginRemoveRows({}, first, row);
        _visible.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Rows that come, in order; both lists are sorted by the apps' order.
    for (int row = 0; row < int(after.size());) {
        if (row < int(_visible.size()) && _visible.at(row) == after.at(row)) {
            ++row;
            continue;
        }
        // What is left of the rows before is a part of `after` in the same order: the run to
        // insert ends where the next kept row comes.
        const bool kept = row < int(_visible.size());
        int last = row;
        while (last + 1 < int(after.size()) && !(kept && after.at(last + 1) == _visible.at(row)))
            ++last;
        beginInsertRows({}, row, last);
        // The rows before i already equal those of `after`, so i is the right position in both
        // lists.
        for (int i = row; i <= last; ++i)
            _visible.insert(i, after.at(i));
        endInsertRows();
        row = last + 1;
    }
}

// Does not notify: the caller has to announce the change. An empty filter lets every app through,
// and otherwise a match in the name or the package name is enough, whatever the case.
void AppReportModel::_refilter() {
    _visible.clear();
    _visible.reserve(_apps.size());
    for (int i = 0; i < int(_apps.size()); ++i) {
        const AppLine &app = _apps.at(i);
        if (_filter.isEmpty() || app.name.contains(_filter, Qt::CaseInsensitive) ||
            app.packageName.contains(_filter, Qt::CaseInsensitive))
            _visible.append(i);
    }
}
