/*
 * Feeds a list view with history entries page by page. A load starts a new generation, stores the
 * filter and replaces the rows with the first page; when the view asks for more, the next page is
 * read with that filter, starting from the last loaded entry. Both paths wait for the log, so
 * after the wait they check that the model still exists and that no newer load has begun before
 * they change its rows. `_append` then adds the entries and works out whether more may follow.
 */
#include "history_rows.h"

#include "failure.h"

#include <QDateTime>
#include <QPointer>

HistoryRows::HistoryRows(std::shared_ptr<HistoryLog> log, QObject *parent)
    : QAbstractListModel(parent)
    , _log(std::move(log)) {}

// An overtaken load also yields no failure unless its read failed, so an empty result does not
// prove that its rows are the ones shown.
QCoro::Task<std::optional<QString>> HistoryRows::loadForScreen(HistoryFilter filter) {
    std::optional<QString> failure;
    try {
        co_await load(std::move(filter));
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    co_return failure;
}

QCoro::Task<void> HistoryRows::load(HistoryFilter filter) {
    QPointer<HistoryRows> self(this);
    const quint64 generation = ++_generation;
    filter.beforeId = 0;
    _filter = filter;
    _fetching = true;
    // The coroutine's own reference keeps the log alive if the model is destroyed during the wait.
    const auto log = _log;
    std::vector<HistoryEntry> page;
    try {
        page = co_await log->read(filter, pageSize);
    } catch (...) {
        // An overtaken load leaves the flag alone: it now belongs to the newer one.
        if (self && generation == _generation)
            _fetching = false;
        throw;
    }
    if (!self || generation != _generation)
        co_return;
    _fetching = false;
    beginResetModel();
    _entries.clear();
    endResetModel();
    _append(std::move(page));
}

void HistoryRows::_append(std::vector<HistoryEntry> page) {
    // Only a full page suggests more: 200 entries set this, 57 clear it. When exactly 200 exist,
    // the next read comes back empty and clears it.
    const bool more = qsizetype(page.size()) == pageSize;
    if (!page.empty()) {
        const int first = int(_entries.size());
        // The last row is inclusive: 57 entries after 200 become rows 200 to 256. An empty page
        // has no such range, hence the check above.
        beginInsertRows({}, first, first + int(page.size()) - 1);
        _entries.insert(_entries.end(), std::make_move_iterator(page.begin()),
                        std::make_move_iterator(page.end()));
        endInsertRows();
    }
    if (more != _more) {
        _more = more;
        emit moreChanged();
    }
}

bool HistoryRows::canFetchMore(const QModelIndex &parent) const {
    return !parent.isValid() && _more && !_fetching;
}

void HistoryRows::fetchMore(const QModelIndex &parent) {
    if (canFetchMore(parent))
        _fetchPage();
}

// fetchMore does not await this task, so a failed read is caught here and reported through
// pageFailed.
QCoro::Task<void> HistoryRows::_fetchPage() {
    QPointer<HistoryRows> self(this);
    const quint64 generation = _generation;
    HistoryFilter filter = _filter;
    filter.beforeId = _entries.empty() ? 0 : _entries.back().id;
    _fetching = true;
    const auto log = _log;
    std::vector<HistoryEntry> page;
    std::exception_ptr failure;
    try {
        page = co_await log->read(filter, pageSize);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != _generation)
        co_return;
    _fetching = false;
    if (failure) {
        // Keeps the view from asking for the failing page again and again; a later load that reads
        // a full page sets it back.
        _more = false;
        emit moreChanged();
        emit pageFailed(failureText(failure));
        co_return;
    }
    _append(std::move(page));
}

int HistoryRows::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant HistoryRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_entries.size()))
        return {};
    const HistoryEntry &entry = _entries[size_t(index.row())];
    switch (role) {
    case TimeRole: {
        // A stored time that does not parse is shown as it stands.
        const QDateTime time = QDateTime::fromString(entry.time, Qt::ISODateWithMs);
        return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                              : entry.time;
    }
    case UtcTimeRole:
        return entry.time;
    case UserRole:
        return entry.host.isEmpty() ? entry.osUser : entry.osUser + u'@' + entry.host;
    case OriginRole:
        return entry.origin;
    case DeviceIdRole:
        return entry.deviceId;
    case ActionRole:
        return entry.action;
    case ActionLabelRole:
        return HistoryLog::actionLabel(entry.action);
    case DetailsRole:
        return entry.details;
    case OutcomeRole:
        return entry.outcome;
    case FailedRole:
        return entry.outcome != HistoryLog::sentText();
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryRows::roleNames() const {
    return {{TimeRole, "time"},
            {UtcTimeRole, "utcTime"},
            {UserRole, "user"},
            {OriginRole, "origin"},
            {DeviceIdRole, "deviceId"},
            {ActionRole, "action"},
            {ActionLabelRole, "actionLabel"},
            {DetailsRole, "details"},
            {OutcomeRole, "outcome"},
            {FailedRole, "failed"}};
}
