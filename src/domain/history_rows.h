#pragma once

#include "history_log.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The rows of the history a view shows, newest first, read a page at a time: the first page when
// a load starts, each further page when the view scrolls near the end (fetchMore). Pages are read
// and their rows built on the database's worker; the view builds a delegate only for the rows in
// sight. Shared by the device page's History tab and the dashboard's History screen.
class HistoryRows : public QAbstractListModel {
    Q_OBJECT
    // Whether rows beyond those loaded may follow.
    Q_PROPERTY(bool more READ more NOTIFY moreChanged FINAL)

public:
    enum Role {
        TimeRole = Qt::UserRole + 1, // local time, "2025-03-14 10:26:53"
        UtcTimeRole,                 // as stored
        UserRole,                    // "user@host"
        OriginRole,
        DeviceIdRole,
        ActionRole,
        ActionLabelRole, // HistoryLog::actionLabel
        DetailsRole,
        OutcomeRole,
        FailedRole // the outcome is a failure's text
    };

    static constexpr qsizetype pageSize = 200;

    explicit HistoryRows(std::shared_ptr<HistoryLog> log, QObject *parent = nullptr);

    // Forgets the loaded rows and reads the first page that matches `filter` (its beforeId is
    // ignored). Raises the database's failure; a load overtaken by a newer one changes nothing.
    QCoro::Task<void> load(HistoryFilter filter);
    // load(), for a screen: yields the failure's text, or none when the first page was read.
    QCoro::Task<std::optional<QString>> loadForScreen(HistoryFilter filter);

    bool more() const { return _more; }
    const std::vector<HistoryEntry> &entries() const { return _entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void moreChanged();
    // A further page could not be read; the rows loaded so far stay.
    void pageFailed(const QString &failure);

private:
    QCoro::Task<void> _fetchPage();
    void _append(std::vector<HistoryEntry> page);

    std::shared_ptr<HistoryLog> _log;
    HistoryFilter _filter;
    std::vector<HistoryEntry> _entries;
    bool _more = false;
    bool _fetching = false;
    quint64 _generation = 0; // loads started; a page of an older one is dropped
};
