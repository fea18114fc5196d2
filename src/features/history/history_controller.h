#pragma once

#include "history_rows.h"
#include "view_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class HistoryLog;

// State of the History screen: the whole record, newest first, narrowed by a text and an action,
// read a page at a time as the list scrolls; and its export to CSV. Every change of the filter
// loads the first page again; a load overtaken by a newer one is dropped.
class HistoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ViewStatusNs::ViewStatus status READ status NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(HistoryRows *rows READ rows CONSTANT FINAL)
    // Rows loaded so far (the list grows as it scrolls).
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)
    // Every row that matches the filter, loaded or not: "1,204 entries" ("1 entry"); empty
    // until a load has counted them.
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed FINAL)
    Q_PROPERTY(QString filterText READ filterText NOTIFY changed FINAL)
    // One of `actions`, or empty for every action.
    Q_PROPERTY(QString action READ action NOTIFY changed FINAL)
    // The actions the filter offers, in order.
    Q_PROPERTY(QStringList actions READ actions CONSTANT FINAL)
    // The same in words.
    Q_PROPERTY(QStringList actionLabels READ actionLabels CONSTANT FINAL)
    // Whether a filter narrows the list (the empty state then says so).
    Q_PROPERTY(bool filtered READ filtered NOTIFY changed FINAL)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed FINAL)
    // Where the export's file dialog starts: the user's Documents folder.
    Q_PROPERTY(QUrl exportFolder READ exportFolder CONSTANT FINAL)

public:
    // Takes the history from the registry of the run (the screen's construction).
    explicit HistoryController(QObject *parent = nullptr);
    HistoryController(std::shared_ptr<HistoryLog> log, QObject *parent = nullptr);
    ~HistoryController() override;

    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    HistoryRows *rows() const { return _rows; }
    int count() const { return _rows->rowCount(); }
    QString totalText() const;
    const QString &filterText() const { return _filterText; }
    const QString &action() const { return _action; }
    const QStringList &actions() const;
    QStringList actionLabels() const;
    bool filtered() const { return !_filterText.trimmed().isEmpty() || !_action.isEmpty(); }
    bool exporting() const { return _exporting; }
    static QUrl exportFolder();
    // The local file a file dialog's choice names: a "file:" URL or a plain path (both forms come
    // back from file dialogs). Empty when it names no local file.
    static QString localPathOf(const QString &chosen);

    QCoro::Task<void> load();
    // Writes every row that matches the filter as CSV to `path` (the whole file or nothing).
    // Yields the number of rows written; raises when the rows cannot be read or written.
    QCoro::Task<qsizetype> exportCsv(QString path);

    // For the view.
    Q_INVOKABLE void requestLoad();
    Q_INVOKABLE void setFilterText(const QString &text);
    Q_INVOKABLE void setAction(const QString &action);
    // Exports to the local file `chosen` names (a "file:" URL or a path); exportFinished tells the
    // outcome in words, a refusal included.
    Q_INVOKABLE void requestExport(const QString &chosen);

signals:
    void changed();
    void exportFinished(const QString &message);

private:
    HistoryFilter _filter() const;

    std::shared_ptr<HistoryLog> _log;
    HistoryRows *_rows;
    ViewStatus _status = ViewStatus::Idle;
    std::optional<QString> _error;
    QString _filterText;
    QString _action;
    bool _exporting = false;
    quint64 _loads = 0;
    std::optional<qint64> _total;
};
