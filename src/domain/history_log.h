#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// Where a run of the panel was started: its window or its command line.
enum class HistoryOrigin { Window, CommandLine };

// One row of the history: an exchange that changed something, as the panel sent it.
struct HistoryEntry {
    qint64 id = 0;
    QString time;     // UTC, ISO 8601 with milliseconds: "2025-03-14T09:26:53.589Z"
    QString osUser;   // the operating-system user who ran the panel
    QString host;     // the workstation's host name
    QString origin;   // "window" or "command line"
    QString deviceId; // empty for enrollment tokens and updates
    QString action;   // one of HistoryLog::actions()
    QString details;  // the command code, the changed policy settings, the update's version…
    QString outcome;  // "sent", or the failure's text

    bool operator==(const HistoryEntry &) const = default;
};

// Which rows a read yields. Empty members do not narrow.
struct HistoryFilter {
    QString deviceId;    // exactly this device
    QString action;      // exactly this action
    QString text;        // contained (any case) in the device ID, action, details, outcome, user
                         // or host
    QString since;       // rows whose time is at or after this UTC ISO 8601 text
    qint64 beforeId = 0; // rows older than this row (the next page); 0: from the newest
};

// The history in the local database's table `history`, newest first. Every statement runs on the
// database's worker. Recording never fails the action it records: a failed write is logged
// (category brevant.history) and forgotten.
class HistoryLog {
public:
    explicit HistoryLog(HistoryOrigin origin);
    virtual ~HistoryLog() = default;

    static QString originText(HistoryOrigin origin);
    // The actions in the order the filters offer them: "command", "wipe", "policy",
    // "enrollment", "assign", "unassign", "update".
    static const QStringList &actions();
    // An action in words for the screens: "Command", "Wipe", "Policy", "Enrollment token",
    // "Assignment", "Unassignment", "Update" (an unknown one as it is).
    static QString actionLabel(const QString &action);
    // The outcome of an exchange that went through.
    static QString sentText();
    // The outcome of a row whose request is on its way ("sending").
    static QString sendingText();
    // The outcome of a request the panel cut off as it ended: "no reply — outcome unknown".
    static QString noReplyText();
    // The outcome recorded for a failure (sent for none): Central's status and a short message
    // of at most maxMessageLength characters on one line; a reply's structured body (which may
    // echo what was sent, secrets included) is never kept.
    static QString outcomeText(const std::exception_ptr &failure);
    static constexpr qsizetype maxMessageLength = 200;

    // Records an exchange now, with this run's user, host and origin. The outcome is "sent"
    // when `failure` is null, else the failure's text as the screens show it. Never raises;
    // opens the local database when it is not open yet (a command-line run).
    virtual QCoro::Task<void> record(QString deviceId, QString action, QString details,
                                     std::exception_ptr failure);
    // Writes a row for an exchange about to be sent, its outcome "sending", with this run's
    // user, host and origin; yields its id, or none when it could not be written (logged).
    // Never raises.
    virtual QCoro::Task<std::optional<qint64>> begin(QString deviceId, QString action,
                                                     QString details);
    // Completes the row `begin` wrote with the exchange's outcome (nothing without a row).
    // Never raises.
    // The device and action name the row in a warning when it cannot be completed.
    virtual QCoro::Task<void> finish(std::optional<qint64> row, QString deviceId, QString action,
                                     std::exception_ptr failure);
    // Writes one entry as it is (its id is ignored); raises the database's failure. Yields the
    // new row's id.
    QCoro::Task<qint64> write(HistoryEntry entry);

    // Up to `limit` rows that match, newest first (limit < 0: all of them). The rows are built
    // on the database's worker.
    QCoro::Task<std::vector<HistoryEntry>> read(HistoryFilter filter, qsizetype limit = -1);

    // How many rows match (the filter's beforeId included).
    QCoro::Task<qint64> count(HistoryFilter filter);

    // The rows as CSV with a header row (time, user, host, origin, device_id, action, details,
    // outcome), by the same rules as every CSV the panel writes.
    static QByteArray toCsv(const std::vector<HistoryEntry> &entries);
    // The CSV column names, in order.
    static const QStringList &columns();

    const QString &osUser() const { return _osUser; }
    const QString &host() const { return _host; }
    const QString &origin() const { return _origin; }

private:
    // A row of this process, stamped now.
    HistoryEntry _entry(QString deviceId, QString action, QString details, QString outcome) const;

    QString _origin;
    QString _osUser;
    QString _host;
};

// Runs `exchange` and records it in `history` (when there is one): a row "sending" before the
// request leaves, completed with its outcome once it has ended, so that a run cut short leaves
// no request unrecorded. Then passes the exchange's failure on unchanged.
template <class Exchange>
QCoro::Task<void> recordedExchange(std::shared_ptr<HistoryLog> history, QString deviceId,
                                   QString action, QString details, Exchange exchange) {
    std::optional<qint64> row;
    if (history)
        row = co_await history->begin(deviceId, action, details);
    std::exception_ptr failure;
    try {
        co_await exchange();
    } catch (...) {
        failure = std::current_exception();
    }
    if (history)
        co_await history->finish(row, std::move(deviceId), std::move(action), failure);
    if (failure)
        std::rethrow_exception(failure);
}
